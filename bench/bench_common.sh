# Sourced by the bench scripts that run the logger against the simulator: checks the programs,
# makes a working folder that goes away on exit (with the simulator), and starts the simulator.
#   zuz_bench_setup               sets bin (ZUZ_BIN_DIR or build/bin) and work
#   zuz_start_sim [sim options]   starts zuzavadi-sim, sets sim_pid and port

zuz_bench_setup() {
    bin=${ZUZ_BIN_DIR:-build/bin}
    local program
    for program in zuzavadi-log zuzavadi-sim; do
        [ -x "$bin/$program" ] || { echo "missing $bin/$program (build first, or set ZUZ_BIN_DIR)" >&2; exit 1; }
    done
    work=$(mktemp -d)
    sim_pid=""
    trap zuz_bench_cleanup EXIT
    # The simulator's virtual-port entry goes into the working folder, not the user's list.
    export ZUZAVADI_PORT_DIR="$work/ports"
}

zuz_bench_cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    rm -rf "$work"
}

zuz_start_sim() {
    "$bin/zuzavadi-sim" "$@" >"$work/sim.out" 2>"$work/sim.err" &
    sim_pid=$!
    for _ in $(seq 100); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
    port=$(head -n 1 "$work/sim.out")
    [ -n "$port" ] || { echo "the simulator did not start: $(cat "$work/sim.err")" >&2; exit 1; }
}
