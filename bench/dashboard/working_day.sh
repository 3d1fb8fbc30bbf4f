#!/usr/bin/env bash
# The owner shell through a working day on a loaded gym, offscreen, against the real schema.
#   bench/dashboard/working_day.sh [BUILD_DIR] [MEMBERS:INVOICES ...]
# Starts a throwaway localbase in BUILD_DIR/working-day-bench, seeds a gym per size (default
# 1500:20000) with bench_store_load, then in a separate process loads it, opens the owner
# shell, lets another desk change a member every second, and has the dashboard's timed
# refresh read the gym again REFRESHES times (6: an hour) every INTERVAL seconds (30) instead
# of every ten minutes: the resident memory with the shell open, before each next refresh,
# the day's highest, and the window's longest stall over the day.
# LONG=1: the real day instead, the refresh every ten minutes (INTERVAL=600) six times, an hour
# of changes, long enough to show how the memory drifts as the other desk's changes replace the
# rows loaded; its figures line ends with the highest resident memory from the open on
# (highest_mb). WRITES=0: the day without the other desk.
# Build localbase, bench_store_load and bench_working_day first.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:-$here/../../build}
shift || true
sizes=("$@")
[[ ${#sizes[@]} -gt 0 ]] || sizes=(1500:20000)
source "$here/../common/localbase.sh"
interval=${INTERVAL:-30}
[[ -n "${LONG:-}" ]] && interval=${INTERVAL:-600}
export BENCH_DAY_WRITES=${WRITES:-1}
run_on_seeded_gyms "$build" working-day "$build/bin/bench_working_day" "${REFRESHES:-6} $interval" "${sizes[@]}"
