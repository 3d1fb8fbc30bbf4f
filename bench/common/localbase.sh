# Sourced by the benchmark scripts. start_localbase BIN WORK SCHEMA starts a throwaway
# localbase on a free port with the schema folder, its data and log in WORK, waits for its
# information file WORK/info.json, and stops it when the script exits.
start_localbase() {
  local bin=$1 work=$2 schema=$3
  mkdir -p "$work"
  rm -f "$work/info.json"
  "$bin" --data "$work/data" --port 0 --reset --autoconfirm --schema "$schema" \
    --info "$work/info.json" >"$work/localbase.log" 2>&1 &
  localbase_pid=$!
  trap 'kill -TERM $localbase_pid 2>/dev/null; wait $localbase_pid 2>/dev/null || true' EXIT
  for _ in $(seq 1 600); do [[ -s "$work/info.json" ]] && break; sleep 0.2; done
  [[ -s "$work/info.json" ]] || { cat "$work/localbase.log" >&2; exit 1; }
}
