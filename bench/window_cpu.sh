#!/usr/bin/env bash
# The window's CPU share at 20 panels, next to a bare Qt window: under one Xvfb, at the same
# time, the real window (zuzavadi, 20 panels) polls zuzavadi-sim (20 instruments that answer
# within 1 ms, half in the long form and half in the short one) while zuzavadi-bare-labels
# changes one of 20 large labels every 50 ms. After a warm-up (start, scan, first rotations)
# both processes' CPU time (utime + stime from /proc/PID/stat, all threads) and their threads'
# context switches (each one a wake-up or a preemption) are read at the start and the end of
# each of ROUNDS back-to-back intervals of SECONDS. Other load on the machine falls on both
# alike but makes single intervals noisy (30 s rounds of one build on a virtual machine have read
# anywhere from 0.7 to 1.4), so each round is shown and the figure to quote is the ratio of the
# totals over all rounds. Measure on a quiet machine; the kernel counts in ticks of 10 ms.
#
#   bench/window_cpu.sh [SECONDS [WARMUP_SECONDS [ROUNDS]]]     defaults 60, 5 and 1
#   ZUZ_BIN_DIR=build-x/bin bench/window_cpu.sh 30 5 6
#
# Goal: the window at most 1.2 times the bare window.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/bench_common.sh
zuz_bench_setup
seconds=${1:-60}
warmup=${2:-5}
rounds=${3:-1}
[ "$rounds" -ge 1 ] 2>/dev/null || { echo "ROUNDS must be a whole number of at least 1" >&2; exit 2; }
for program in zuzavadi zuzavadi-bare-labels; do
    [ -x "$bin/$program" ] || { echo "missing $bin/$program (build with the window and the benchmarks)" >&2; exit 1; }
done
command -v Xvfb >/dev/null || { echo "Xvfb is missing (Debian package xvfb; ./test installs it)" >&2; exit 1; }

xvfb_pid="" window_pid="" bare_pid=""
cleanup() {
    local pid
    for pid in $window_pid $bare_pid $xvfb_pid; do
        kill "$pid" 2>/dev/null && { wait "$pid" 2>/dev/null || true; }
    done
    zuz_bench_cleanup
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# Xvfb picks a free display itself and writes its number.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.err" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start: $(cat "$work/xvfb.err")" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

instruments=()
for address in $(seq 1 20); do
    form=long
    [ $((address % 2)) -eq 0 ] && form=short
    instruments+=(--instrument "address=$address,serial=$(printf '%08X' $((0x20000 + address))),range=20V,flags=0x03,form=$form,delay_ms=1,reading=walk 100000 37 90000 110000")
done
zuz_start_sim "${instruments[@]}" --log "$work/sim.log"

# The window in its screenshot run: 20 channels, connects at once, closes after the run.
mkdir "$work/run"
bin_dir=$(cd "$bin" && pwd)
(cd "$work/run" && exec "$bin_dir/zuzavadi" --screenshot "$work/window.png" --channels 20 \
    --port "$port" --after-ms $(((warmup + rounds * seconds + 5) * 1000))) >"$work/window.out" 2>&1 &
window_pid=$!
"$bin_dir/zuzavadi-bare-labels" $((warmup + rounds * seconds + 5)) >"$work/bare.out" 2>&1 &
bare_pid=$!

# utime + stime of a process, in clock ticks; the name field may hold blanks, so the fields are
# counted from the ')' that ends it.
cpu_ticks() {
    local stat
    read -r stat <"/proc/$1/stat"
    stat=${stat##*) }
    set -- $stat
    echo $((${12} + ${13}))
}
# Context switches of all of a process's threads, voluntary (it waited) and not (preempted).
switches() {
    local status total=0
    for status in /proc/"$1"/task/*/status; do
        total=$((total + $(awk '/ctxt_switches/ { n += $2 } END { print n + 0 }' "$status" 2>/dev/null || echo 0)))
    done
    echo "$total"
}
requests() { grep -c ' RX ' "$work/sim.log" || true; }

sleep "$warmup"
for pid in $window_pid $bare_pid; do
    kill -0 "$pid" 2>/dev/null || { echo "a window ended early: $(cat "$work/window.out" "$work/bare.out")" >&2; exit 1; }
done
# One line per round: seconds, read requests, then ticks and switches of window, bare, Xvfb.
for round in $(seq "$rounds"); do
    w0=$(cpu_ticks "$window_pid") b0=$(cpu_ticks "$bare_pid") x0=$(cpu_ticks "$xvfb_pid")
    ws0=$(switches "$window_pid") bs0=$(switches "$bare_pid") r0=$(requests)
    t0=$(date +%s.%N)
    sleep "$seconds"
    w1=$(cpu_ticks "$window_pid") b1=$(cpu_ticks "$bare_pid") x1=$(cpu_ticks "$xvfb_pid")
    ws1=$(switches "$window_pid") bs1=$(switches "$bare_pid") r1=$(requests)
    t1=$(date +%s.%N)
    echo "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }') $((r1 - r0)) $((w1 - w0)) $((b1 - b0)) $((x1 - x0)) $((ws1 - ws0)) $((bs1 - bs0))"
done >"$work/rounds"

awk -v hz="$(getconf CLK_TCK)" '
function report(label, s, r, w, b, x, ws, bs) {
    printf "%s over %.1f s under one Xvfb (%d read requests = %.1f a second from the window):\n", label, s, r, r / s
    printf "  window, 20 panels:  %5d ticks = %.2f %% of one core, %.1f context switches a reading\n", w, 100 * w / hz / s, r ? ws / r : 0
    printf "  bare Qt window:     %5d ticks = %.2f %% of one core, %.1f context switches a label change\n", b, 100 * b / hz / s, bs / (s * 20)
    printf "  Xvfb (both drawn):  %5d ticks = %.2f %% of one core\n", x, 100 * x / hz / s
    if (b > 0) printf "  window / bare = %.2f (goal <= 1.2)\n", w / b
}
{
    n++
    rounds[n] = $0
    S += $1; R += $2; W += $3; B += $4; X += $5; WS += $6; BS += $7
}
END {
    if (n == 1) { split(rounds[1], f, " "); report("measured", f[1], f[2], f[3], f[4], f[5], f[6], f[7]); exit }
    for (i = 1; i <= n; i++) {
        split(rounds[i], f, " ")
        ratio = f[4] > 0 ? sprintf("%.2f", f[3] / f[4]) : "-"
        printf "round %d: window %d ticks, bare %d ticks, window / bare = %s\n", i, f[3], f[4], ratio
    }
    report(sprintf("all %d rounds:", n), S, R, W, B, X, WS, BS)
}' "$work/rounds"
