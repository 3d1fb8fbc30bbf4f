#!/usr/bin/env bash
# Simple single-row REST reads against localbase, measured with wrk.
#   bench/localbase/run.sh [BUILD_DIR] [SECONDS] [CONNECTIONS]
# Starts a throwaway localbase in BUILD_DIR/localbase-bench, runs wrk (one thread) against
# GET /rest/v1/bench_items?id=eq.N, prints requests/s and latency percentiles, stops it.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:-$here/../../build}
secs=${2:-10}
conns=${3:-8}
bin=$build/bin/localbase
work=$build/localbase-bench
[[ -x "$bin" ]] || { echo "build localbase first ($bin missing)" >&2; exit 1; }
command -v wrk >/dev/null || { echo "wrk is missing (scripts/bootstrap installs it)" >&2; exit 1; }
mkdir -p "$work"
rm -f "$work/info.json"
"$bin" --data "$work/data" --port 0 --reset --schema "$here/schema" --info "$work/info.json" >"$work/localbase.log" 2>&1 &
pid=$!
trap 'kill -TERM $pid 2>/dev/null; wait $pid 2>/dev/null || true' EXIT
for _ in $(seq 1 600); do [[ -s "$work/info.json" ]] && break; sleep 0.2; done
[[ -s "$work/info.json" ]] || { cat "$work/localbase.log" >&2; exit 1; }
url=$(sed -n 's/.*"url": *"\([^"]*\)".*/\1/p' "$work/info.json")
key=$(sed -n 's/.*"anon_key": *"\([^"]*\)".*/\1/p' "$work/info.json")
cat >"$work/read.lua" <<LUA
wrk.headers["apikey"] = "$key"
wrk.headers["Authorization"] = "Bearer $key"
wrk.headers["Accept-Profile"] = "public"
local n = 0
request = function()
  n = n % 1000 + 1
  return wrk.format("GET", "/rest/v1/bench_items?select=*&id=eq." .. n)
end
LUA
curl -fsS -H "apikey: $key" "$url/rest/v1/bench_items?id=eq.1" >/dev/null
echo "localbase single-row reads: $secs s, 1 wrk thread, $conns connections"
wrk -t1 -c"$conns" -d"${secs}s" --latency -s "$work/read.lua" "$url"
