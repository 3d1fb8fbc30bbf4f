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
source "$here/../common/localbase.sh"
run_on_seeded_gyms "$build" access "$build/bin/bench_access_members" "" "${sizes[@]}"
