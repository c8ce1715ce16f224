#!/usr/bin/env bash
# What a cabinet costs: one zuzavadi-log --config with 1, 2 and 4 buses of 20 instruments each
# (one zuzavadi-sim per bus), and beside them, in the same run, 4 separate single-bus loggers
# (--port) on the same 4 simulators. Each set runs SECONDS (30 by default), recording one row
# per rotation. Reported per set: CPU time per second of running (all its processes, from the
# kernel's accounting via `times`), and memory from /proc/PID/smaps_rollup, the highest seen of
# each process, summed over the set's processes: Pss (shared pages split among their users) and
# Private (Private_Clean + Private_Dirty: what the process alone holds).
#
#   bench/cabinet_bench.sh [SECONDS]
#
# Goal: the cost grows linearly (4 buses at most 4.4 times one bus) and one process with 4 buses
# costs less than 4 processes. Other load on the machine makes the CPU figures noisy.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/bench_common.sh
zuz_bench_setup
seconds=${1:-30}
log_bin="$(cd "$bin" && pwd)/zuzavadi-log"

sim_pids=()
ports=()
cleanup() {
    local pid
    for pid in "${sim_pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
    zuz_bench_cleanup
}
trap cleanup EXIT
for bus in 1 2 3 4; do
    instruments=()
    for address in $(seq 1 20); do
        instruments+=(--instrument "address=$address,serial=$(printf '%04X%04X' "$bus" "$address"),range=20V,flags=0x03,reading=walk 100000 37 90000 110000")
    done
    zuz_start_sim --seed "$bus" "${instruments[@]}"
    sim_pids+=("$sim_pid")
    ports+=("$port")
    mv "$work/sim.out" "$work/sim$bus.out"
    sim_pid=""
done

# cabinet N: a file with the first N buses.
cabinet() {
    local n=$1 file="$work/cabinet$1.toml" i
    printf '[process]\nduration = %s\n' "$seconds" >"$file"
    for i in $(seq 1 "$n"); do
        printf '\n[bus.b%s]\nport = "%s"\nchannels = 20\nrecord = "auto"\n' "$i" "${ports[$((i - 1))]}" >>"$file"
    done
    echo "$file"
}

# run_set LABEL BUSES COMMAND...: each COMMAND (a string of logger arguments) is one logger, all
# started at once in LABEL's folder; prints one row of the table.
run_set() {
    local label=$1 buses=$2
    shift 2
    local dir="$work/$label"
    mkdir -p "$dir"
    (
        cd "$dir"
        pids=()
        n=0
        for command in "$@"; do
            n=$((n + 1))
            mkdir -p "p$n"
            # shellcheck disable=SC2086
            (cd "p$n" && exec "$log_bin" $command >"$dir/log$n.out" 2>&1) &
            pids+=($!)
        done
        echo "${pids[*]}" >"$dir/pids"
        status=0
        for pid in "${pids[@]}"; do wait "$pid" || status=$?; done
        # The second line: the children's user and system time, all of the set's loggers.
        times >"$dir/times"
        exit $status
    ) &
    local runner=$!
    for _ in $(seq 50); do [ -s "$dir/pids" ] && break; sleep 0.1; done
    local pids
    read -r -a pids <"$dir/pids"
    # The highest Pss and Private of each process, read with builtins only until it ends.
    declare -A pss=() private=()
    local alive=1 pid key value _ p c d
    while [ "$alive" = 1 ]; do
        alive=0
        for pid in "${pids[@]}"; do
            kill -0 "$pid" 2>/dev/null || continue
            alive=1
            p=0 c=0 d=0
            while read -r key value _; do
                case $key in
                    Pss:) p=$value ;;
                    Private_Clean:) c=$value ;;
                    Private_Dirty:) d=$value ;;
                esac
            done 2>/dev/null <"/proc/$pid/smaps_rollup" || true
            [ "$p" -gt "${pss[$pid]:-0}" ] && pss[$pid]=$p
            [ $((c + d)) -gt "${private[$pid]:-0}" ] && private[$pid]=$((c + d))
        done
        sleep 0.5
    done
    local status=0
    wait "$runner" || status=$?
    local pss_kb=0 private_kb=0
    for pid in "${pids[@]}"; do
        pss_kb=$((pss_kb + ${pss[$pid]:-0}))
        private_kb=$((private_kb + ${private[$pid]:-0}))
    done
    local rows
    rows=$(find "$dir" -name 'Sample*.csv' -exec sh -c 'tail -n +4 "$1" | wc -l' _ {} \; |
        awk '{ n += $1 } END { print n + 0 }')
    awk -v label="$label" -v procs="${#pids[@]}" -v buses="$buses" -v s="$seconds" \
        -v pss="$pss_kb" -v priv="$private_kb" -v rows="$rows" -v st="$status" '
        NR == 2 {
            n = 0
            for (i = 1; i <= 2; i++) { split($i, p, "m"); sub("s", "", p[2]); n += p[1] * 60 + p[2] }
            printf "| %s | %d | %d | %.2f | %.2f | %.2f | %d | %d |\n", label, procs, buses,
                n * 1000 / s, pss / 1024, priv / 1024, rows, st
        }' "$dir/times"
}

echo "$seconds s per set, 20 instruments per bus, $(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg)"
echo "| set | processes | buses | CPU ms/s | Pss MB | Private MB | rows | exit |"
echo "|---|---|---|---|---|---|---|---|"
run_set "cabinet, 1 bus" 1 "--config $(cabinet 1)"
run_set "cabinet, 2 buses" 2 "--config $(cabinet 2)"
run_set "cabinet, 4 buses" 4 "--config $(cabinet 4)"
separate=()
for i in 0 1 2 3; do
    separate+=("--port ${ports[$i]} --channels 20 --record auto --duration $seconds")
done
run_set "4 separate loggers" 4 "${separate[@]}"
