#!/usr/bin/env bash
# The owner shell opening on a loaded gym, offscreen, against the real schema.
#   bench/dashboard/run.sh [BUILD_DIR] [MEMBERS:INVOICES ...]
# Starts a throwaway localbase in BUILD_DIR/dashboard-bench, seeds a gym per size (default
# 7000:84000) with bench_store_load, then in a separate process loads it into the store and
# opens the owner shell: the store's load time, the time from the shell opening to the
# dashboard's figures painted, to its own first reads painted, and the longest freeze.
# SHELL_KIND=trainer opens the trainer's shell instead.
# Build localbase, bench_store_load and bench_dashboard_paint first.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:-$here/../../build}
shift || true
sizes=("$@")
[[ ${#sizes[@]} -gt 0 ]] || sizes=(7000:84000)
source "$here/../common/localbase.sh"
run_on_seeded_gyms "$build" dashboard "$build/bin/bench_dashboard_paint" "${SHELL_KIND:-}" "${sizes[@]}"
