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

# settle_database WORK: vacuums and analyzes the throwaway database in WORK, as a day-old
# database is (visibility map, hint bits, statistics): a gym seeded a moment ago has no
# statistics yet and its queries would be planned as on empty tables.
settle_database() {
  PGOPTIONS='-c client_min_messages=error' psql -X -q -h "$(cd "$1" && pwd)/data/run" -U postgres -d postgres \
    -v ON_ERROR_STOP=1 -c "vacuum analyze"
}

# run_on_seeded_gyms BUILD NAME BENCH EXTRA MEMBERS:INVOICES...: starts a throwaway localbase
# in BUILD/NAME-bench, seeds a gym per size with bench_store_load, and runs BENCH offscreen
# on each (BENCH INFO EMAIL PASSWORD GYM [EXTRA]), after a line naming the gym and the
# machine's load average.
run_on_seeded_gyms() {
  local build=$1 name=$2 bench=$3 extra=$4
  shift 4
  local bin=$build/bin/localbase seeder=$build/bin/bench_store_load
  [[ -x "$bin" && -x "$seeder" && -x "$bench" ]] ||
    { echo "build localbase, bench_store_load and $(basename "$bench") first" >&2; exit 1; }
  local work=$build/$name-bench
  start_localbase "$bin" "$work" "$(dirname "${BASH_SOURCE[0]}")/../../backend/schema"
  local size account
  for size in "$@"; do
    account=$("$seeder" seed "$work/info.json" "${size%%:*}" "${size##*:}")
    settle_database "$work"
    echo "gym of ${size%%:*} members and ${size##*:} invoices (load average $(cut -d' ' -f1-3 /proc/loadavg)):"
    QT_QPA_PLATFORM=offscreen "$bench" "$work/info.json" $account $extra
  done
}

# count_changes DIR BENCH ARGS...: runs a bench_store_load load under callgrind, counting only
# the realtime messages' handling, and prints per kind of remote change the median of the
# instructions (thousands) it dumped for each change ("KIND N").
count_changes() {
  local dir=$1
  shift
  command -v valgrind >/dev/null || { echo "valgrind is missing" >&2; return 1; }
  rm -rf "$dir"
  mkdir -p "$dir"
  valgrind --tool=callgrind --toggle-collect='*RealtimeClient::Impl::onText*' \
    --callgrind-out-file="$dir/cg.out" "$@" >"$dir/stdout" 2>"$dir/log" || { tail "$dir/log" >&2; return 1; }
  awk '/^desc: Trigger: Client Request: / { kind = $NF }
       /^(summary|totals): / { if (kind != "") { print kind, $2; kind = "" } }' "$dir"/cg.out.* |
    sort -k1,1 -k2,2n |
    awk '{ n[$1]++; v[$1, n[$1]] = $2 }
         END { for (k in n) printf "%s %.0f\n", k, v[k, int((n[k] + 1) / 2)] / 1000 }' | sort
}
