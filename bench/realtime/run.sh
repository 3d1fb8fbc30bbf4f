#!/usr/bin/env bash
# Realtime latency on loopback: REST insert by one client -> change at another client.
#   bench/realtime/run.sh [BUILD_DIR] [COUNT]
# Starts a throwaway localbase in BUILD_DIR/realtime-bench, runs bench_realtime (our
# client: bare listener and row stream) and, when node and npm are there, the same with
# @supabase/supabase-js (installed once into BUILD_DIR/realtime-bench/js), then stops it.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:-$here/../../build}
count=${2:-300}
bin=$build/bin/localbase
bench=$build/bin/bench_realtime
work=$build/realtime-bench
[[ -x "$bin" && -x "$bench" ]] || { echo "build localbase and bench_realtime first" >&2; exit 1; }
mkdir -p "$work"
rm -f "$work/info.json"
"$bin" --data "$work/data" --port 0 --reset --schema "$here/schema" --info "$work/info.json" >"$work/localbase.log" 2>&1 &
pid=$!
trap 'kill -TERM $pid 2>/dev/null; wait $pid 2>/dev/null || true' EXIT
for _ in $(seq 1 600); do [[ -s "$work/info.json" ]] && break; sleep 0.2; done
[[ -s "$work/info.json" ]] || { cat "$work/localbase.log" >&2; exit 1; }
echo "realtime latency on loopback, $count inserts each, one at a time"
"$bench" "$work/info.json" "$count"
if command -v node >/dev/null && command -v npm >/dev/null; then
  js=$work/js
  mkdir -p "$js"
  if [[ ! -d "$js/node_modules/@supabase/supabase-js" || ! -d "$js/node_modules/ws" ]]; then
    [[ -f "$js/package.json" ]] || echo '{"name":"realtime-bench","private":true}' >"$js/package.json"
    npm install --prefix "$js" --no-audit --no-fund --loglevel=error @supabase/supabase-js@2 ws >"$js/npm.log" 2>&1 ||
      { echo "npm install failed; supabase-js part skipped" >&2; exit 0; }
  fi
  cp "$here/bench_realtime.js" "$js/"
  node "$js/bench_realtime.js" "$work/info.json" "$count"
fi
