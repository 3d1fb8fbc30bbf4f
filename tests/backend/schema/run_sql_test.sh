#!/bin/sh
# Runs one schema test file against a private, socket-only PostgreSQL cluster:
#   run_sql_test.sh <repository root> <work folder> <test file>
# The cluster gets what a hosted project's database has before migrations (the local
# server's bootstrap, as the superuser supabase_admin), then every backend/schema/NNN_*.sql
# in order as the hosted migration role postgres (no superuser), then the test helpers,
# and runs the test file.
# A test file X_test.sql may come with X.setup.sql, run first, and X.writer.sql, then run by
# two clients at the same time (psql variable "writer" = 1 and 2) before X_test.sql checks
# the outcome. X.before-NNN.sql, when there is one, runs just before migration NNN: rows
# stored as an earlier schema let them be, for a migration to find.
set -eu

root=$1
work=$2
test_file=$3
here=$(dirname "$0")

bindir=${KARVELLO_PG_BINDIR:-}
if [ -z "$bindir" ]; then
    for d in /usr/lib/postgresql/*/bin; do bindir=$d; done
fi

rm -rf "$work"
mkdir -p "$work"
as_pg() {
    if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}
if [ "$(id -u)" = 0 ]; then chown postgres "$work"; fi

as_pg "$bindir/initdb" -D "$work/data" -A trust -U supabase_admin --no-sync >"$work/initdb.log" 2>&1
as_pg "$bindir/pg_ctl" -D "$work/data" -l "$work/server.log" -w \
    -o "-k $work -c listen_addresses= -c fsync=off -c wal_level=logical" start >/dev/null
trap 'as_pg "$bindir/pg_ctl" -D "$work/data" -m immediate stop >/dev/null 2>&1 || true' EXIT

sql() {
    psql -X -h "$work" -U supabase_admin -v ON_ERROR_STOP=1 -q "$@"
}
migrate() {
    psql -X -h "$work" -U postgres -v ON_ERROR_STOP=1 -q -1 "$@"
}

bootstrap="$root/backend/localbase/bootstrap.sql"
sql -d postgres -c "create database schema_test"
sql -d schema_test -f "$bootstrap" >/dev/null
previous=
for f in "$root"/backend/schema/[0-9][0-9][0-9]_*.sql; do
    number=$(basename "$f" | cut -c1-3)
    before="${test_file%_test.sql}.before-$number.sql"
    if [ "$number" != "$previous" ] && [ -f "$before" ]; then
        sql -d schema_test -f "$before" >/dev/null
    fi
    previous=$number
    migrate -d schema_test -f "$f" >/dev/null
done
sql -d schema_test -f "$here/test_support.sql" >/dev/null

setup="${test_file%_test.sql}.setup.sql"
if [ -f "$setup" ]; then
    sql -d schema_test -f "$setup" >/dev/null
fi
writer="${test_file%_test.sql}.writer.sql"
if [ -f "$writer" ]; then
    sql -d schema_test -v writer=1 -f "$writer" >"$work/writer1.log" 2>&1 &
    w1=$!
    sql -d schema_test -v writer=2 -f "$writer" >"$work/writer2.log" 2>&1 &
    w2=$!
    status=0
    wait $w1 || status=1
    wait $w2 || status=1
    if [ $status -ne 0 ]; then
        cat "$work/writer1.log" "$work/writer2.log"
        exit 1
    fi
fi

sql -d schema_test -f "$test_file"
