#!/usr/bin/env bash
# The report export and one receipt on loaded gyms, offscreen, against the real schema.
#   bench/reports/run.sh [BUILD_DIR] [MEMBERS:INVOICES ...]
# Starts a throwaway localbase in BUILD_DIR/reports-bench, seeds a gym per size (default
# 1500:20000 and 7000:84000) with bench_store_load, then loads each into the store in a
# separate process and makes the report and the receipt there.
# Build localbase, bench_store_load and bench_reports first.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:-$here/../../build}
shift || true
sizes=("$@")
[[ ${#sizes[@]} -gt 0 ]] || sizes=(1500:20000 7000:84000)
source "$here/../common/localbase.sh"
run_on_seeded_gyms "$build" reports "$build/bin/bench_reports" "" "${sizes[@]}"
