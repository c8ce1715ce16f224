#!/usr/bin/env bash
# Measures how far apart zuzavadi-log sends its requests when its process is stopped now and
# then, and while its recording's disk is slow: it runs the logger on zuzavadi-sim under strace
# (-f -tt -e trace=write), recording one row per rotation, stops it STOPS times (default 16)
# for 30-45 ms with SIGSTOP/SIGCONT, and reports, over the request frames written to the port:
# how many, the shortest gap between two and the longest while polling, how many gaps were
# under half a period and under a period, and the average gap while polling; then the rows
# stored.
#
#   bench/request_gaps.sh [SECONDS] [STOPS] [CHANNELS] [SYNC_MS]
#   ZUZ_BIN_DIR=build-x/bin bench/request_gaps.sh 30 16 8
#   bench/request_gaps.sh 20 0 8 300     # every row's fdatasync takes 300 ms longer
#
# The bus is the simulator's demo bus (eight instruments, mixed reply forms), read on CHANNELS
# channels (default 8: a poll period of 50 ms). SYNC_MS above 0 preloads the slow-disk library
# (libzuzavadi-slow-sync.so from ZUZ_BIN_DIR, or ZUZ_SLOW_SYNC_LIB): every fdatasync waits that
# long first, as on an SD card or a network folder. Goals: no gap under half a period, and no
# gap much longer than a period however slow the disk. strace itself slows every write a
# little; the figures are for comparing, not absolute.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/bench_common.sh
zuz_bench_setup
seconds=${1:-30}
stops=${2:-16}
channels=${3:-8}
sync_ms=${4:-0}
period_ms=50
command -v strace >/dev/null || { echo "strace is not installed (apt-get install strace)" >&2; exit 1; }
preload=()
if [ "$sync_ms" -gt 0 ]; then
    shim=${ZUZ_SLOW_SYNC_LIB:-$bin/libzuzavadi-slow-sync.so}
    [ -f "$shim" ] || { echo "missing $shim (build the benchmarks first)" >&2; exit 1; }
    shim="$(cd "$(dirname "$shim")" && pwd)/$(basename "$shim")"
    preload=(-E "LD_PRELOAD=$shim" -E "ZUZ_SLOW_SYNC_MS=$sync_ms")
fi

zuz_start_sim

# strace starts the logger and follows it; the logger is strace's only child. It records one
# row per rotation into a folder of the run's own.
mkdir "$work/run"
log_bin="$(cd "$bin" && pwd)/zuzavadi-log"
(cd "$work/run" && exec strace -f -tt -e trace=write "${preload[@]}" -o "$work/trace" \
    "$log_bin" --port "$port" --channels "$channels" --print --duration "$seconds" \
    --record auto >"$work/log.out" 2>"$work/log.err") &
tracer=$!
log_pid=""
for _ in $(seq 100); do
    for child in $(cat "/proc/$tracer/task/$tracer/children" 2>/dev/null); do
        case $(readlink "/proc/$child/exe" 2>/dev/null) in *zuzavadi-log) log_pid=$child ;; esac
    done
    [ -n "$log_pid" ] && break
    sleep 0.05
done
[ -n "$log_pid" ] || { echo "the logger did not start" >&2; exit 1; }

# The stops, spread over the run after the scan (about 1 s with the demo bus).
stopped_ms=()
sleep 1.5
gap=$(awk -v s="$seconds" -v n="$stops" 'BEGIN { g = (s - 3) / (n + 1); if (g < 0.2) g = 0.2; print g }')
for i in $(seq "$stops"); do
    sleep "$gap"
    length=$((30 + RANDOM % 16))
    start=$(date +%s%N)
    kill -STOP "$log_pid" || break
    sleep "0.0$length"
    kill -CONT "$log_pid" || break
    end=$(date +%s%N)
    stopped_ms+=($(((end - start) / 1000000)))
done
wait "$tracer" || true

echo "stops: ${#stopped_ms[@]} asked for 30-45 ms, actual ms: ${stopped_ms[*]}"
# Request frames: 8-byte writes that begin AA 55 04 (strace prints them as \252U\4).
grep -F 'write(' "$work/trace" | grep -F '"\252U\4' | awk -v period="$period_ms" '
    {
        split($2, t, ":"); now = (t[1] * 3600 + t[2] * 60 + t[3]) * 1000;
        poll = index($0, "\\376") > 0;   # CMD_READ: 0xFE
        if (n > 0) {
            g = now - last; gaps++;
            if (g < shortest || gaps == 1) shortest = g;
            if (poll && lastPoll && g > longest) longest = g;
            if (g < period / 2) underHalf++;
            if (g < period) underPeriod++;
            if (poll && lastPoll) { pollSum += g; pollGaps++ }
        }
        last = now; lastPoll = poll; n++;
    }
    END {
        printf "requests: %d, gaps: %d\n", n, gaps;
        printf "shortest gap: %.2f ms\n", shortest;
        printf "longest gap while polling: %.2f ms\n", longest;
        printf "gaps under half a period (%d ms): %d\n", period / 2, underHalf;
        printf "gaps under a period (%d ms): %d\n", period, underPeriod;
        if (pollGaps) printf "average gap while polling: %.2f ms over %d gaps\n", pollSum / pollGaps, pollGaps;
    }'
echo "slow sync: ${sync_ms} ms; rows stored: $(grep -c -- '-- 已存储' "$work/log.out" || true)"
grep -F -- '-- ' "$work/log.out" | sed 's/^/logger: /' | tail -n 4
