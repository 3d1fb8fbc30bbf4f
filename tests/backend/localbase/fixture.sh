#!/usr/bin/env bash
# Starts and stops the one localbase that the integration tests share.
#   fixture.sh start LOCALBASE_BINARY WORKDIR INFO_FILE [SCHEMA_DIR...]
#   fixture.sh stop WORKDIR
# WORKDIR keeps the data folder, the server's pid and its log.
set -uo pipefail

cmd=$1
shift

alive() { [[ -n "${1:-}" ]] && kill -0 "$1" 2>/dev/null; }

stop_server() {
  local work=$1 pid=""
  [[ -f "$work/localbase.pid" ]] && pid=$(cat "$work/localbase.pid")
  if alive "$pid" && grep -qa localbase "/proc/$pid/cmdline" 2>/dev/null; then
    kill -TERM "$pid"
    for _ in $(seq 1 300); do alive "$pid" || break; sleep 0.2; done
    if alive "$pid"; then
      echo "localbase ($pid) did not stop on SIGTERM; killing it" >&2
      kill -KILL "$pid" 2>/dev/null
    fi
  fi
  rm -f "$work/localbase.pid"
  # No postmaster may outlive the server.
  local pgdata="$work/data/pg"
  # A server that died with its run (a run killed midway) leaves its pid file behind: no
  # server to stop, and PostgreSQL starts over such a file.
  if [[ -f "$pgdata/postmaster.pid" ]] && ! alive "$(head -n1 "$pgdata/postmaster.pid")"; then
    rm -f "$pgdata/postmaster.pid"
  fi
  if [[ -f "$pgdata/postmaster.pid" ]]; then
    local ctl=/usr/lib/postgresql/15/bin/pg_ctl
    if [[ $(id -u) -eq 0 ]]; then
      runuser -u postgres -- "$ctl" -D "$pgdata" -m fast -w stop >/dev/null 2>&1
    else
      "$ctl" -D "$pgdata" -m fast -w stop >/dev/null 2>&1
    fi
    if [[ -f "$pgdata/postmaster.pid" ]]; then
      echo "a PostgreSQL server is still running on $pgdata" >&2
      return 1
    fi
  fi
  return 0
}

case "$cmd" in
start)
  bin=$1 work=$2 info=$3
  shift 3
  mkdir -p "$work"
  stop_server "$work" || exit 1
  rm -f "$info"
  # Development aids, on for the tests only: sign-up answers with a session at once (tests
  # make accounts in one call), and the local google provider serves the sign-in tests.
  # Every test program signs in from this machine's one address, many at once, some with wrong
  # passwords on purpose: the limit per address is raised far above what the run makes (the
  # limit per account from an address stays as it is, and still slows guessing at any one
  # account; each test has accounts of its own).
  args=(--data "$work/data" --port 0 --reset --autoconfirm --dev-google --info "$info"
        --signin-failures-per-address 100000)
  for s in "$@"; do args+=(--schema "$s"); done
  setsid "$bin" "${args[@]}" </dev/null >"$work/localbase.log" 2>&1 &
  pid=$!
  echo "$pid" >"$work/localbase.pid"
  for _ in $(seq 1 600); do
    if ! alive "$pid"; then
      echo "localbase exited during start-up:" >&2
      cat "$work/localbase.log" >&2
      exit 1
    fi
    if [[ -s "$info" ]]; then
      url=$(sed -n 's/.*"url": *"\([^"]*\)".*/\1/p' "$info")
      code=$(curl -s -o /dev/null -w '%{http_code}' "$url/rest/v1/" || true)
      if [[ "$code" != "000" && -n "$code" ]]; then
        echo "localbase ready at $url (pid $pid)"
        exit 0
      fi
    fi
    sleep 0.2
  done
  echo "localbase did not become ready in time:" >&2
  cat "$work/localbase.log" >&2
  exit 1
  ;;
stop)
  stop_server "$1"
  ;;
*)
  echo "usage: fixture.sh start|stop ..." >&2
  exit 2
  ;;
esac
