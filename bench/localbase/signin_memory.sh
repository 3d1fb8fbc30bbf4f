#!/usr/bin/env bash
# What failed sign-ins with huge bodies leave in localbase's memory.
#   bench/localbase/signin_memory.sh [BUILD_DIR] [REQUESTS] [MEGABYTES]
# Starts a throwaway localbase in BUILD_DIR/localbase-signin-bench and sends REQUESTS
# (default 30) password sign-ins of MEGABYTES (default 15) from this machine, first with the
# bytes in the address, then in the password. Prints the server's resident memory before,
# right after each batch and five seconds later: neither batch should leave more than a few
# megabytes behind.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:-$here/../../build}
requests=${2:-30}
megabytes=${3:-15}
bin=$build/bin/localbase
work=$build/localbase-signin-bench
[[ -x "$bin" ]] || { echo "build localbase first ($bin missing)" >&2; exit 1; }
mkdir -p "$work"
rm -f "$work/info.json"
"$bin" --data "$work/data" --port 0 --reset --info "$work/info.json" >"$work/localbase.log" 2>&1 &
pid=$!
trap 'kill -TERM $pid 2>/dev/null; wait $pid 2>/dev/null || true' EXIT
for _ in $(seq 1 600); do [[ -s "$work/info.json" ]] && break; sleep 0.2; done
[[ -s "$work/info.json" ]] || { cat "$work/localbase.log" >&2; exit 1; }
url=$(sed -n 's/.*"url": *"\([^"]*\)".*/\1/p' "$work/info.json")
key=$(sed -n 's/.*"anon_key": *"\([^"]*\)".*/\1/p' "$work/info.json")

rss() { awk '/^VmRSS/ { printf "%d MB", $2 / 1024 }' "/proc/$pid/status"; }
filler() { head -c $((megabytes * 1024 * 1024)) /dev/zero | tr '\0' 'a'; }
{ printf '{"email":"'; filler; printf '@bench.test","password":"wrong"}'; } >"$work/long-address.json"
{ printf '{"email":"someone@bench.test","password":"'; filler; printf '"}'; } >"$work/long-password.json"

batch() {
  local name=$1 body=$2 codes=""
  for _ in $(seq 1 "$requests"); do
    codes+=$(curl -s -o /dev/null -w '%{http_code} ' -H "apikey: $key" -H "Content-Type: application/json" \
      --data-binary "@$body" "$url/auth/v1/token?grant_type=password")
  done
  echo "$name: answers $(tr " " "\n" <<<"$codes" | grep . | sort | uniq -c | xargs), memory right after $(rss)"
  sleep 5
  echo "$name: five seconds later $(rss)"
}

echo "localbase: $requests failed sign-ins of $megabytes MB each; memory at start $(rss)"
batch "huge address" "$work/long-address.json"
batch "huge password" "$work/long-password.json"
