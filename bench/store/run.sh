#!/usr/bin/env bash
# Loading a gym into the store, on loopback against the real schema.
#   bench/store/run.sh [BUILD_DIR] [MEMBERS:INVOICES ...]
# Starts a throwaway localbase in BUILD_DIR/store-bench with backend/schema, then for each
# size (default 1500:20000 and 7000:84000) seeds a gym of its own as a fresh owner and
# loads it in a separate process, printing the wall time and the peak memory of the load and
# the cost of one remote row change once the listeners are live, then the desk's payment path
# on that gym (bench_store_load pay).
# BENCH_STORE_COMPARE=/path/to/another/bench_store_load loads each seeded gym with that
# build too (e.g. the one before a change), so both load the same rows.
# COUNT=1 also counts, under callgrind (valgrind must be installed), the main thread's
# instructions that take each remote change in (from the socket's message to the store's
# listeners), the median per kind of change: a figure the machine's load does not move.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:-$here/../../build}
shift || true
sizes=("$@")
[[ ${#sizes[@]} -gt 0 ]] || sizes=(1500:20000 7000:84000)
bin=$build/bin/localbase
bench=$build/bin/bench_store_load
work=$build/store-bench
[[ -x "$bin" && -x "$bench" ]] || { echo "build localbase and bench_store_load first" >&2; exit 1; }
source "$here/../common/localbase.sh"
start_localbase "$bin" "$work" "$here/../../backend/schema"
for size in "${sizes[@]}"; do
  members=${size%%:*}
  invoices=${size##*:}
  account=$("$bench" seed "$work/info.json" "$members" "$invoices")
  settle_database "$work"
  "$bench" load "$work/info.json" $account
  "$bench" pay "$work/info.json" $account
  if [[ -n "${COUNT:-}" ]]; then
    echo "  instructions per remote change (median, thousands):"
    count_changes "$work/count-$size" "$bench" load "$work/info.json" $account | sed 's/^/    /'
  fi
  if [[ -n "${BENCH_STORE_COMPARE:-}" ]]; then
    echo "  with $BENCH_STORE_COMPARE:"
    "$BENCH_STORE_COMPARE" load "$work/info.json" $account
  fi
done
