#!/usr/bin/env bash
# What fast polling gives against the theoretical limit of the line, in one run: zuzavadi-log
# --poll fast against zuzavadi-sim for each baud rate, instrument count and response delay, and
# the same bus on the monitor's 50 ms schedule for the CPU comparison. For each:
#   limit/s    1 / (request + reply + turn-around): 8 and 14 bytes at 10 bits a byte, plus the
#              instruments' delay_ms (the controller's turn-around)
#   fast/s     read requests per second while polling (the simulator's log, from a second after
#              the first read), and its share of the limit
#   gap ms     the median request-to-request gap, beside the transaction time (1 / limit)
#   cpu/read   the logger's CPU time (user + system) per reading, fast and on the schedule
#   busy       the simulator's line busy share (--stats)
#
#   bench/fast_poll.sh [SECONDS] ["BAUDS"] ["COUNTS"] ["DELAYS"]
#   bench/fast_poll.sh 6 "9600 19200 115200" "8 20" "2 10"     # the default
#   ZUZ_BIN_DIR=build-x/bin bench/fast_poll.sh 4 115200 20 2
#
# Goals: at least 90 % of the limit, a median gap within 0.5 ms of the transaction time, and no
# more CPU per reading in fast mode than on the schedule. The figures are this machine's.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/bench_common.sh
zuz_bench_setup
seconds=${1:-6}
bauds=${2:-"9600 19200 115200"}
counts=${3:-"8 20"}
delays=${4:-"2 10"}

# CPU seconds (user + system) of a finished child, from bash's `time`.
run_logger() {
    local cpu_file=$1
    shift
    local TIMEFORMAT="%U %S"
    { time "$bin/zuzavadi-log" "$@" >"$work/log.out" 2>"$work/log.err"; } 2>"$cpu_file"
}

# Read requests in the simulator's log: count, span (s) and median gap (ms) while polling, from
# one second after the first read (until the controller's names are trusted, the first reads
# wait their whole time-out).
read_figures() {
    local times=$work/times
    awk '$2 == "RX" && $6 == "FE" { if (!first) first = $1; if ($1 >= first + 1) print $1 }' \
        "$1" >"$times"
    local n first last median
    n=$(wc -l <"$times")
    if [ "$n" -lt 3 ]; then echo "0 0 0"; return; fi
    first=$(head -n 1 "$times")
    last=$(tail -n 1 "$times")
    median=$(awk 'NR > 1 { printf "%.3f\n", ($1 - p) * 1000 } { p = $1 }' "$times" | sort -n |
        awk '{ g[NR] = $1 } END { print g[int((NR + 1) / 2)] }')
    echo "$n $(awk -v a="$first" -v b="$last" 'BEGIN { printf "%.6f", b - a }') $median"
}

printf "%-7s %-5s %-6s %-9s %-15s %-17s %-22s %s\n" baud instr delay limit/s "fast/s (share)" \
    "gap ms (txn ms)" "cpu/read us fast|50ms" "line busy"
for baud in $bauds; do
    for count in $counts; do
        for delay in $delays; do
            instruments=()
            for a in $(seq "$count"); do
                instruments+=(--instrument "address=$a,serial=$(printf '%08X' "$a"),delay_ms=$delay,reading=constant $a")
            done
            txn_us=$(( (8 + 14) * 10 * 1000000 / baud + delay * 1000 ))
            limit=$(awk -v t="$txn_us" 'BEGIN { printf "%.1f", 1e6 / t }')
            declare -A cpu reads
            for mode in fast schedule; do
                zuz_start_sim --baud "$baud" --stats --log "$work/sim.log" "${instruments[@]}"
                run_logger "$work/cpu" --port "$port" --channels "$count" --baud "$baud" \
                    --poll "$mode" --duration "$seconds"
                kill "$sim_pid"
                wait "$sim_pid" 2>/dev/null || true
                sim_pid=""
                read -r n span median < <(read_figures "$work/sim.log")
                read -r user sys <"$work/cpu"
                cpu[$mode]=$(awk -v u="$user" -v s="$sys" -v n="$n" \
                    'BEGIN { printf "%.0f", n ? (u + s) * 1e6 / n : 0 }')
                reads[$mode]=$n
                if [ "$mode" = fast ]; then
                    rate=$(awk -v n="$n" -v s="$span" 'BEGIN { printf "%.1f", (s > 0 ? (n - 1) / s : 0) }')
                    share=$(awk -v r="$rate" -v l="$limit" 'BEGIN { printf "%.0f", 100 * r / l }')
                    gap="$median"
                    busy=$(sed -n 's/.*(\(.*% busy\)).*/\1/p' "$work/sim.out" | tail -n 1)
                fi
            done
            printf "%-7s %-5s %-6s %-9s %-15s %-17s %-22s %s\n" "$baud" "$count" "${delay}ms" \
                "$limit" "$rate ($share%)" "$gap ($(awk -v t="$txn_us" 'BEGIN { printf "%.3f", t / 1000 }'))" \
                "${cpu[fast]} | ${cpu[schedule]}" "$busy"
        done
    done
done
