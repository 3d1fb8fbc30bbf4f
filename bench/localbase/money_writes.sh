#!/usr/bin/env bash
# The money functions one call at a time against a throwaway localbase with a seeded gym:
#   bench/localbase/money_writes.sh [BUILD_DIR] [MEMBERS:INVOICES]
# Environment: CALLS (counted calls of each function, default 41), SCHEMA (the schema folder to
# measure, default backend/schema), CLIENT_BUILD (the build whose bench_store_load seeds the
# gym, default BUILD_DIR) and COUNT=1.
# Seeds a gym (default 1500 members and 20,000 invoices) and settles the database, then its
# owner calls record_payment, renew_member, add_extra_invoice and admit_member as a desk does:
# the median and 90th percentile per function, from the call until its answer is read. Another
# build's server and schema are measured with the same client by passing its build folder and
# SCHEMA (e.g. of a worktree of an older commit), so rounds of both can take turns.
# COUNT=1 then stops the server and counts under callgrind (valgrind) the instructions the
# database itself runs per call of each function, on other rows of the same gym, in a single
# session of its own (parsing, planning, running and committing the call, no realtime feed):
# a figure the machine's load does not move.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
size=${2:-1500:20000}
bin=$build/bin/localbase
seeder=${CLIENT_BUILD:-$build}/bin/bench_store_load
[[ -x "$bin" && -x "$seeder" ]] || { echo "build localbase and bench_store_load first" >&2; exit 1; }
command -v node >/dev/null || { echo "node is missing (scripts/bootstrap installs it)" >&2; exit 1; }
source "$here/../common/localbase.sh"
work=$build/money-writes-bench
start_localbase "$bin" "$work" "${SCHEMA:-$here/../../backend/schema}"
url=$(sed -n 's/.*"url": *"\([^"]*\)".*/\1/p' "$work/info.json")
anon=$(sed -n 's/.*"anon_key": *"\([^"]*\)".*/\1/p' "$work/info.json")
read -r email password gym < <("$seeder" seed "$work/info.json" "${size%%:*}" "${size##*:}")
settle_database "$work"
calls=${CALLS:-41}
sql=$work/sql
rm -rf "$sql"
mkdir -p "$sql"
echo "money writes on a gym of ${size%%:*} members and ${size##*:} invoices ($(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)):"
node "$here/money_writes.mjs" "$url" "$anon" "$email" "$password" "$gym" "$calls" "$sql"

[[ -n "${COUNT:-}" ]] || exit 0
command -v valgrind >/dev/null || { echo "valgrind is missing" >&2; exit 1; }
kill -TERM "$localbase_pid"
wait "$localbase_pid" 2>/dev/null || true
pgbin=${KARVELLO_PG_BINDIR:-$(ls -d /usr/lib/postgresql/*/bin | tail -1)}
as_pg() { if [[ $(id -u) == 0 ]]; then runuser -u postgres -- "$@"; else "$@"; fi; }
# Instructions of the statements of FILES run one after the other in a single session: what
# parsing, planning, running and committing them took, not the session's start.
count() {
  local out=$sql/cg
  rm -rf "$out"
  mkdir -p "$out"
  chmod -R a+rwX "$sql"
  cat "$@" | as_pg valgrind --tool=callgrind --callgrind-out-file="$out/cg.%p" \
    --toggle-collect=PortalRun --toggle-collect=CommitTransactionCommand \
    --toggle-collect=StartTransactionCommand --toggle-collect=pg_parse_query \
    --toggle-collect=pg_analyze_and_rewrite_fixedparams --toggle-collect=pg_plan_queries \
    "$pgbin/postgres" --single -D "$work/data/pg" -c shared_preload_libraries= postgres \
    >"$out/stdout" 2>"$out/log"
  if grep -q 'ERROR' "$out/stdout" "$out/log"; then grep -m3 'ERROR' "$out/stdout" "$out/log" >&2; return 1; fi
  awk '/^summary:/ { print $2 }' "$out"/cg.*
}
echo "  instructions in the database per call (thousands; three calls first, not counted):"
for kind in record_payment renew_member add_extra_invoice admit_member; do
  warm=$(count "$sql/$kind.warm1.sql")
  total=$(count "$sql/$kind.warm2.sql" "$sql/$kind.sql")
  echo "  ${kind}_instructions $(((total - warm) / calls / 1000)) k"
done
