#!/usr/bin/env bash
# Writes of many rows in one request against a throwaway localbase with the real schema:
#   bench/localbase/keyed_writes.sh [BUILD_DIR]
# Environment: SIZES (rows per request, default 500,1000,2000,3000,4000), PARALLEL (requests
# of one account at once, default 16), PARALLEL_ROWS (keyed rows in each, default 3000) and
# SCHEMA (the schema folder to measure, default backend/schema).
# A reception desk of a fresh gym POSTs enquiries and invoices, N rows in one request, without
# and with a write key on every row, then merges and ignores duplicates with new keys. The
# time of a keyed request grows with its rows (keyed N / keyed N/4 near 4, never 16). Then the
# desk sends PARALLEL keyed requests at once while another gym's owner reads one row every
# 50 ms: the longest of those reads stays short (another account is never held back).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
bin=$build/bin/localbase
[[ -x "$bin" ]] || { echo "build localbase first ($bin missing)" >&2; exit 1; }
command -v node >/dev/null || { echo "node is missing (scripts/bootstrap installs it)" >&2; exit 1; }
source "$here/../common/localbase.sh"
work=$build/keyed-writes-bench
start_localbase "$bin" "$work" "${SCHEMA:-$here/../../backend/schema}"
url=$(sed -n 's/.*"url": *"\([^"]*\)".*/\1/p' "$work/info.json")
anon=$(sed -n 's/.*"anon_key": *"\([^"]*\)".*/\1/p' "$work/info.json")
echo "keyed writes ($(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)):"
node "$here/keyed_writes.mjs" "$url" "$anon" "${SIZES:-500,1000,2000,3000,4000}" "${PARALLEL:-16}" \
  "${PARALLEL_ROWS:-3000}" | tee "$work/figures.txt"
awk '$1 ~ /_keyed_/ { n = $1; sub(/.*_/, "", n); k = $1; sub(/_[0-9]+$/, "", k); v[k, n] = $2; ns[n] = 1; ks[k] = 1 }
     END { for (k in ks) for (n in ns) if ((k, n / 4) in v && v[k, n / 4] > 0 && v[k, n] ~ /^[0-9]+$/)
             printf "%s %d/%d rows: %.1f x (linear 4, square 16)\n", k, n, n / 4, v[k, n] / v[k, n / 4] }' \
  "$work/figures.txt"
