#!/usr/bin/env bash
# An owner's small reads while many callers each send one request at a time, against a
# throwaway localbase with the real schema:
#   bench/localbase/many_callers.sh [BUILD_DIR]
# Environment: ACCOUNTS (default 40) accounts each send one keyed write of ROWS (default 1500)
# enquiries at a time, waiting for each answer, while another gym's owner reads one row every
# 50 ms: the longest read until every account has been answered once (all newcomers then), and
# the median and longest over the SECONDS_EACH (default 15) after that. Then ADDRESSES
# (default 200) addresses of one IPv6 /64 each sign in one request at a time without an
# account, and the same loops from one address, while the owner reads and signs in (every
# tenth request): the median and longest of each. ACCOUNTS=0 or ADDRESSES=0 leaves a part out.
#
# The addresses are put on the loopback of a network of the script's own (Linux network
# namespaces, as root), so the machine's own network is left as it is; where that cannot be
# done, the sign-in part is left out with a word why.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
bin=$build/bin/localbase
[[ -x "$bin" ]] || { echo "build localbase first ($bin missing)" >&2; exit 1; }
command -v node >/dev/null || { echo "node is missing (scripts/bootstrap installs it)" >&2; exit 1; }
addresses=${ADDRESSES:-200}
prefix=2001:db8:64:64::

if ((addresses > 0)) && [[ -z "${MANY_CALLERS_OWN_NETWORK:-}" ]]; then
  if [[ $(id -u) -eq 0 ]] && command -v unshare >/dev/null && command -v ip >/dev/null &&
    unshare -n true 2>/dev/null; then
    exec env MANY_CALLERS_OWN_NETWORK=1 unshare -n "$0" "$build"
  fi
  echo "no network of its own (needs root, unshare and ip): the sign-in part is left out" >&2
  addresses=0
fi
if [[ -n "${MANY_CALLERS_OWN_NETWORK:-}" ]]; then
  ip link set lo up
  for ((n = 1; n <= addresses; ++n)); do
    printf 'address add %s%x/64 dev lo nodad\n' "$prefix" "$n"
  done | ip -6 -batch -
fi

work=$build/many-callers-bench
mkdir -p "$work"
rm -f "$work/info.json"
"$bin" --data "$work/data" --port 0 --listen :: --reset --autoconfirm --schema "$here/../../backend/schema" \
  --info "$work/info.json" >"$work/localbase.log" 2>&1 &
localbase_pid=$!
trap 'kill -TERM $localbase_pid 2>/dev/null; wait $localbase_pid 2>/dev/null || true' EXIT
for _ in $(seq 1 600); do [[ -s "$work/info.json" ]] && break; sleep 0.2; done
[[ -s "$work/info.json" ]] || { cat "$work/localbase.log" >&2; exit 1; }
port=$(sed -n 's/.*"url": *"[^"]*:\([0-9]*\)".*/\1/p' "$work/info.json")
anon=$(sed -n 's/.*"anon_key": *"\([^"]*\)".*/\1/p' "$work/info.json")
echo "many callers ($(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)):"
node "$here/many_callers.mjs" "http://[::1]:$port" "$anon" "${ACCOUNTS:-40}" "${ROWS:-1500}" "$prefix" \
  "$addresses" "${SECONDS_EACH:-15}" | tee "$work/figures.txt"
