#!/usr/bin/env bash
# The access list ("Access Management") on a large gym, offscreen, against the real schema.
#   bench/access/run.sh [BUILD_DIR] [MEMBERS:INVOICES ...]
# Starts a throwaway localbase in BUILD_DIR/access-bench, seeds a gym per size (default
# 7000:7000; the card holders follow the members, the invoices do not matter to this list)
# with bench_store_load, then opens the list in a separate process.
# Build localbase, bench_store_load and bench_access_members first.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:-$here/../../build}
shift || true
sizes=("$@")
[[ ${#sizes[@]} -gt 0 ]] || sizes=(7000:7000)
bin=$build/bin/localbase
seeder=$build/bin/bench_store_load
bench=$build/bin/bench_access_members
work=$build/access-bench
[[ -x "$bin" && -x "$seeder" && -x "$bench" ]] || { echo "build localbase, bench_store_load and bench_access_members first" >&2; exit 1; }
source "$here/../common/localbase.sh"
start_localbase "$bin" "$work" "$here/../../backend/schema"
for size in "${sizes[@]}"; do
  members=${size%%:*}
  invoices=${size##*:}
  account=$("$seeder" seed "$work/info.json" "$members" "$invoices")
  echo "gym of $members members (load average $(cut -d' ' -f1-3 /proc/loadavg)):"
  QT_QPA_PLATFORM=offscreen "$bench" "$work/info.json" $account
done
