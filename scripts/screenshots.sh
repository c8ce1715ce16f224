#!/usr/bin/env bash
# Screenshots of the real window with live readings: a 4-channel and a 20-channel window, each
# connected to a bus simulator with as many instruments, grabbed after a few seconds of polling;
# the alarm list of a 4-channel window whose instruments pass the limits in its Settings.ini;
# and the trend window of the demo bus's first channel after a minute and a half of history,
# under Xvfb (xvfb-run) where it is installed.
#   scripts/screenshots.sh [OUTPUT_DIR]     (default: <build>/screenshots)
# Renders offscreen (no display needed). ZUZ_BUILD_DIR picks the build folder (default build/);
# the programs zuzavadi and zuzavadi-sim must be built there. Each simulator is stopped by its
# process id when its screenshot is taken.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${ZUZ_BUILD_DIR:-$root/build}
out=${1:-$build/screenshots}
mkdir -p "$out"
out=$(cd "$out" && pwd)  # the window runs in a folder of its own
for program in zuzavadi zuzavadi-sim; do
    [ -x "$build/bin/$program" ] || { echo "missing $build/bin/$program (build first)" >&2; exit 1; }
done

work=$(mktemp -d)
sim_pid=""
cleanup() {
    if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
        kill -TERM "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    sim_pid=""
}
trap 'cleanup; rm -rf "$work"' EXIT

# Instruments for n channels at addresses 1..n, with a mix of ranges and reading shapes.
instruments() {
    local n=$1 i ranges=(2V 20V 200mV 10A 20mV 200V) shapes
    shapes=("sine 12000 9000 20" "walk 5230 40 1000 9000" "list 1500 1502 1507 1503")
    for ((i = 1; i <= n; i++)); do
        printf -- '-i\naddress=%d,serial=%08X,range=%s,flags=0x03,form=long,reading=%s\n' \
            "$i" $((0x1A2B3C00 + i)) "${ranges[i % ${#ranges[@]}]}" "${shapes[i % ${#shapes[@]}]}"
    done
}

# Four 20 V instruments for the alarm list: a ramp through a high limit, one steadily above its
# high limit, one with overloads, one below its low limit.
alarm_instruments() {
    local readings=("ramp 0 1000000 50000" "constant 905000" "constant 120000" "constant 4000")
    local i extra
    for ((i = 1; i <= 4; i++)); do
        extra=""
        [ "$i" = 3 ] && extra=",overload=25 4"
        printf -- '-i\naddress=%d,serial=%08X,range=20V,flags=0x03,form=long,reading=%s%s\n' \
            "$i" $((0x1A2B3C00 + i)) "${readings[i - 1]}" "$extra"
    done
}

shoot() {
    local tag=$1 n=$1 file=$out/window-$1ch.png pty="" args=() more=() after=5000
    if [ "$n" = alarms ]; then
        file=$out/window-alarms.png
        mapfile -t args < <(alarm_instruments)
        more=(--alarm-list "$out/alarm-list.png")
        n=4
        after=8000
        printf '[Addr01]\r\nAlarmHigh=52\r\nAlarmHyst=2\r\n[Addr02]\r\nAlarmHigh=80\r\n'\
'[Addr03]\r\nAlarmHigh=20\r\n[Addr04]\r\nAlarmLow=1\r\n' >"$work/Settings.ini"
    else
        mapfile -t args < <(instruments "$n")
        rm -f "$work/Settings.ini"
    fi
    # Ports are published in a private folder, so other simulators on the machine stay apart.
    ZUZAVADI_PORT_DIR=$work/ports "$build/bin/zuzavadi-sim" "${args[@]}" >"$work/sim$tag.out" 2>"$work/sim$tag.err" &
    sim_pid=$!
    for _ in $(seq 100); do
        pty=$(head -n 1 "$work/sim$tag.out" 2>/dev/null || true)
        [ -n "$pty" ] && break
        kill -0 "$sim_pid" 2>/dev/null || break
        sleep 0.1
    done
    if [ -z "$pty" ]; then
        echo "the simulator did not start:" >&2
        cat "$work/sim$tag.err" >&2
        exit 1
    fi
    (cd "$work" && QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} \
        "$build/bin/zuzavadi" --screenshot "$file" --channels "$n" --port "$pty" --after-ms "$after" "${more[@]}")
    cleanup
    [ -s "$file" ] || { echo "no screenshot written for $n channels" >&2; exit 1; }
    [ ${#more[@]} -eq 0 ] || [ -s "$out/alarm-list.png" ] || { echo "no alarm list screenshot" >&2; exit 1; }
    [ ${#more[@]} -eq 0 ] || echo "$out/alarm-list.png"
    echo "$file"
}

# The demo bus (no instrument options), eight channels, its first channel's trend.
shoot_trend() {
    local file=$out/trend-window.png pty="" run=()
    ZUZAVADI_PORT_DIR=$work/ports "$build/bin/zuzavadi-sim" >"$work/simt.out" 2>"$work/simt.err" &
    sim_pid=$!
    for _ in $(seq 100); do
        pty=$(head -n 1 "$work/simt.out" 2>/dev/null || true)
        [ -n "$pty" ] && break
        sleep 0.1
    done
    [ -n "$pty" ] || { echo "the simulator did not start:" >&2; cat "$work/simt.err" >&2; exit 1; }
    if command -v xvfb-run >/dev/null; then
        run=(xvfb-run -a -s "-screen 0 1280x1024x24")
    else
        export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
    fi
    (cd "$work" && "${run[@]}" "$build/bin/zuzavadi" --screenshot "$file" --channels 8 \
        --port "$pty" --after-ms 90000 --trend 1)
    cleanup
    [ -s "$file" ] || { echo "no trend screenshot written" >&2; exit 1; }
    echo "$file"
}

shoot 4
shoot 20
shoot alarms
shoot_trend
