#!/usr/bin/env bash
# Runs the installed zuzavadi-log@.service, as packaged, under a real systemd: boots systemd in a
# container (systemd-nspawn: this machine's /usr, /etc and /var under overlays that take the
# test's files and changes, so this machine is left as it was) with the unified cgroup
# hierarchy, so the unit's device list is enforced as on a systemd host, and checks inside it
# that the logger, sandboxed as the unit says,
#   - records the installed simulator's bus (its terminal made a dialout device, as udev makes a
#     serial port) and publishes every channel to a mosquitto on this machine's loopback;
#   - runs without privileges, under its system call filter, with the system read-only;
#   - goes on in the same process and the same file after the port is lost and comes back;
#   - cannot open a device outside the unit's list, even one every user may open;
#   - ends cleanly on systemctl stop;
# and that the package's scripts, run by dpkg in the container, restart a running instance on an
# upgrade (the same package installed again) and stop it on a purge, which keeps the recordings
# and says where they are.
#   scripts/service_test.sh [DIR]   DIR holds zuzavadi-log_*.deb (default build-package/packages)
# Needs root and the installed packages (scripts/package_test.sh runs it after installing
# them). Exits 0 when every check passed, 1 when one failed, 77 when this machine cannot boot
# systemd in a container at all (nothing of ours was tried then).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh

[ "$(id -u)" -eq 0 ] || { echo "service_test: needs root" >&2; exit 1; }
[ -x /usr/bin/zuzavadi-log ] && [ -x /usr/bin/zuzavadi-sim ] ||
    { echo "service_test: install the zuzavadi-log and zuzavadi-sim packages first" >&2; exit 1; }
debs=$(realpath "${1:-build-package/packages}")
deb=$(ls "$debs"/zuzavadi-log_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { echo "service_test: no zuzavadi-log_*.deb in $debs" >&2; exit 1; }
zuz_install_packages "${ZUZ_PACKAGE_TEST_PACKAGES[@]}"
command -v mosquitto >/dev/null || PATH=$PATH:/usr/sbin

failed=0
check() {  # check "what" command...: one line per check
    local what=$1; shift
    if "$@"; then
        echo "  ok   $what"
    else
        echo "  FAIL $what"
        failed=1
    fi
}
wait_for() {  # wait_for SECONDS command...: until the command succeeds, at most SECONDS
    local deadline=$((SECONDS + $1)); shift
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.2
    done
}

work=$(mktemp -d)
nspawn_pid=""
broker_pid=""
sub_pid=""
cleanup() {
    local pid
    for pid in "$sub_pid" "$broker_pid"; do
        [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    if [ -n "$nspawn_pid" ]; then
        # SIGTERM asks the container's systemd to shut down; SIGKILL if it does not.
        kill "$nspawn_pid" 2>/dev/null || true
        wait_for 60 nspawn_gone || kill -9 "$nspawn_pid" 2>/dev/null || true
        wait "$nspawn_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
nspawn_gone() { ! kill -0 "$nspawn_pid" 2>/dev/null; }
trap cleanup EXIT

# --- the broker and a subscriber on this machine's loopback ----------------------------------
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf 'listener %s 127.0.0.1\nallow_anonymous true\n' "$port" >"$work/mosquitto.conf"
mosquitto -c "$work/mosquitto.conf" >"$work/broker.log" 2>&1 &
broker_pid=$!
broker_up() { (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; }
wait_for 20 broker_up ||
    { echo "service_test: mosquitto did not start"; cat "$work/broker.log"; exit 1; }
mosquitto_sub -h 127.0.0.1 -p "$port" -t 'zuztest/#' -v >"$work/mqtt.txt" 2>"$work/sub.err" &
sub_pid=$!

# --- the container's files -------------------------------------------------------------------
root=$work/root
upper=$work/etc
mkdir -p "$root"/{usr,etc,var,dev,proc,sys,run,tmp,root,zuz-packages} "$upper/systemd/system" \
    "$upper/zuzavadi" "$upper/zuz-test" "$work/usr" "$work/var"
for link in bin lib lib32 lib64 sbin; do ln -s "usr/$link" "$root/$link"; done
cp /etc/os-release "$root/etc/"

# The simulator's terminals belong to the group dialout with mode 0660, as udev makes a serial
# port: the logger reaches them through the unit's SupplementaryGroups=dialout, not as their
# owner. The simulator prints each new terminal's path (at the start and after SIGUSR2).
cat >"$upper/zuz-test/sim.sh" <<'EOF'
#!/bin/sh
set -u
mkfifo /run/zuz/sim.fifo
ZUZAVADI_PORT_DIR=/run/zuz/ports zuzavadi-sim --link /run/zuz/port >/run/zuz/sim.fifo &
echo $! >/run/zuz/sim.pid
while read -r line; do
    case $line in /dev/*) chgrp dialout "$line" && chmod 0660 "$line" ;; esac
    echo "$line" >>/run/zuz/sim.out
done </run/zuz/sim.fifo
wait
EOF
chmod 0755 "$upper/zuz-test/sim.sh"
printf '[Service]\nRuntimeDirectory=zuz\nRuntimeDirectoryPreserve=yes\nExecStart=/etc/zuz-test/sim.sh\n' \
    >"$upper/systemd/system/zuz-test-sim.service"
# The instance "sim" records the simulator and publishes; "denied" is given a device outside the
# unit's list, which every user may open.
printf 'PORT=/run/zuz/port\nCHANNELS=8\nOPTIONS=--mqtt mqtt://127.0.0.1:%s --mqtt-topic zuztest\n' \
    "$port" >"$upper/zuzavadi/sim.conf"
# (LANG=C.UTF-8: the system's reason in English, EPERM's own.)
printf 'PORT=/dev/zuz-denied\nLANG=C.UTF-8\n' >"$upper/zuzavadi/denied.conf"

# --- boot --------------------------------------------------------------------------------------
# Up to sysinit.target only: the services and timers that this machine enables (a broker, a
# database, apt's timers) stay off. The bpf() call is allowed so the container's systemd can
# enforce device lists.
SYSTEMD_NSPAWN_UNIFIED_HIERARCHY=1 systemd-nspawn --quiet -D "$root" -M "zuztest$$" \
    --register=no --keep-unit --overlay="/usr:$work/usr:/usr" --overlay="/etc:$upper:/etc" \
    --overlay="/var:$work/var:/var" --bind-ro="$debs:/zuz-packages" \
    --capability=CAP_BPF --system-call-filter=bpf \
    -b -- --unit=sysinit.target </dev/null >"$work/boot.log" 2>&1 &
nspawn_pid=$!
leader=""
booted() {
    leader=$(pgrep -P "$nspawn_pid" | head -n 1) || return 1
    local state
    state=$(nsenter -t "$leader" -a systemctl is-system-running 2>/dev/null) || true
    [ "$state" = running ] || [ "$state" = degraded ]
}
if ! wait_for 90 booted; then
    echo "service_test: cannot boot systemd in a container on this machine; skipped"
    tail -n 20 "$work/boot.log"
    exit 77
fi
in_ct() { nsenter -t "$leader" -a "$@"; }
# A machine that forbids maintainer scripts to start services (a policy-rc.d that says 101, as
# in container images) would keep the package's scripts from doing what is tested here: the
# container goes without it (in its own /usr, this machine keeps its own).
in_ct rm -f /usr/sbin/policy-rc.d
unit=zuzavadi-log@sim.service
journal() { in_ct journalctl -q -o cat --no-pager -u "$unit"; }
csv_rows() { in_ct sh -c 'cat /var/lib/zuzavadi/sim/Sample*.csv 2>/dev/null' | wc -l; }
readings() { grep -c '^zuztest/[0-9]*/reading {.*"state":"ok"' "$work/mqtt.txt" || true; }
echo "== systemd $(in_ct systemctl --version | head -n 1 | cut -d' ' -f2) in a container, $(in_ct stat -fc %T /sys/fs/cgroup)"

# --- recording and publishing ------------------------------------------------------------------
in_ct systemctl start zuz-test-sim.service
wait_for 30 in_ct test -c /run/zuz/port || { echo "service_test: the simulator did not start"; exit 1; }
started() { in_ct systemctl start "$unit"; }
check "systemctl start $unit (Type=notify: ready once the port is open)" started
main_pid=$(in_ct systemctl show -P MainPID "$unit")
rows_at_least() { [ "$(csv_rows)" -ge "$1" ]; }
found() { journal | grep -q '查找到 8 个设备'; }
check "it finds the 8 instruments" wait_for 60 found
# Three header rows, then the data.
check "it records: rows in /var/lib/zuzavadi/sim" wait_for 60 rows_at_least 8
publishes() {
    local ch
    for ch in 1 2 3 4 5 6 7 8; do
        grep -q "^zuztest/$ch/reading {.*\"state\":\"ok\"" "$work/mqtt.txt" || return 1
    done
    grep -qx 'zuztest/status online' "$work/mqtt.txt"
}
check "it publishes: status online and a reading of each of the 8 channels" wait_for 60 publishes

sandboxed() {
    local status
    status=$(in_ct cat "/proc/$main_pid/status")
    echo "$status" | grep -E '^(CapEff|CapBnd|NoNewPrivs|Seccomp):' | sed 's/^/    /'
    grep -Eq '^CapEff:\s+0+$' <<<"$status" && grep -Eq '^CapBnd:\s+0+$' <<<"$status" &&
        grep -Eq '^NoNewPrivs:\s+1$' <<<"$status" && grep -Eq '^Seccomp:\s+2$' <<<"$status" &&
        # ProtectSystem=strict: /etc, writable in the container, is read-only for the logger.
        in_ct nsenter -t "$main_pid" -m findmnt -no OPTIONS -T /etc | grep -q '^ro'
}
check "it runs without capabilities, under its system call filter, with /etc read-only" sandboxed

# --- the port lost and back --------------------------------------------------------------------
in_ct sh -c 'kill -USR1 "$(cat /run/zuz/sim.pid)"'
lost() { journal | grep -q '串口连接丢失: /run/zuz/port'; }
check "the port vanishes: \"串口连接丢失\"" wait_for 30 lost
rows_at_loss=$(csv_rows)
readings_at_loss=$(readings)
in_ct sh -c 'kill -USR2 "$(cat /run/zuz/sim.pid)"'
recovered() { journal | grep -q '串口已恢复: /run/zuz/port'; }
check "the port comes back: \"串口已恢复\"" wait_for 30 recovered
goes_on() {
    [ "$(csv_rows)" -ge $((rows_at_loss + 3)) ] && [ "$(readings)" -ge $((readings_at_loss + 8)) ]
}
check "rows and readings go on after it" wait_for 60 goes_on
same_run() {
    local now restarts files
    now=$(in_ct systemctl show -P MainPID "$unit")
    restarts=$(in_ct systemctl show -P NRestarts "$unit")
    files=$(in_ct sh -c 'ls /var/lib/zuzavadi/sim/Sample*.csv | grep -vc alarms')
    echo "    main PID $main_pid then $now, $restarts restarts, $files recording file(s)"
    [ "$now" = "$main_pid" ] && [ "$restarts" = 0 ] && [ "$files" = 1 ]
}
check "in the same process and the same file (the logger reconnected, systemd did not restart it)" same_run

# --- a device outside the unit's list ------------------------------------------------------------
in_ct mknod -m 0666 /dev/zuz-denied c 10 200
denied() {
    in_ct sh -c ': </dev/zuz-denied' || return 1  # the container lets root open it
    in_ct systemctl start zuzavadi-log@denied.service 2>/dev/null && return 1
    local said
    said=$(in_ct journalctl -q -o cat --no-pager -u zuzavadi-log@denied.service | grep '打开串口失败')
    echo "    $said"
    in_ct systemctl stop zuzavadi-log@denied.service
    grep -q '/dev/zuz-denied (Operation not permitted)' <<<"$said"
}
check "a device outside DeviceAllow= (/dev/net/tun's number, mode 0666) is refused" denied

# --- an upgrade while it runs ---------------------------------------------------------------------
# dpkg -i of the installed package again is an upgrade to dpkg: the scripts run as on one.
upgrade() { in_ct dpkg -i "/zuz-packages/$(basename "$deb")" >>"$work/dpkg.log" 2>&1; }
recordings() { in_ct sh -c 'ls /var/lib/zuzavadi/sim/Sample*.csv | grep -vc alarms'; }
ends() { journal | grep -c '数据保存结束' || true; }
upgrade
restarted() {
    local now
    now=$(in_ct systemctl show -P MainPID "$unit")
    [ "$(in_ct systemctl is-active "$unit")" = active ] && [ "$now" != 0 ] &&
        [ "$now" != "$main_pid" ] && [ "$(ends)" = 1 ] && [ "$(recordings)" = 2 ]
}
check "an upgrade restarts the running instance: its recording closed, a new one begun" \
    wait_for 60 restarted

# --- stop, and an upgrade while stopped ------------------------------------------------------
stopped() {
    in_ct systemctl stop "$unit" || return 1
    [ "$(in_ct systemctl show -P Result "$unit")" = success ] && [ "$(ends)" = 2 ] &&
        wait_for 30 grep -qx 'zuztest/status offline' "$work/mqtt.txt"
}
check "systemctl stop: the recording closed, status offline, result success" stopped
stays_stopped() { upgrade && [ "$(in_ct systemctl is-active "$unit")" = inactive ]; }
check "an upgrade starts no instance that was not running" stays_stopped

# --- a purge while it runs --------------------------------------------------------------------------
in_ct systemctl start "$unit"
third_recording() { [ "$(recordings)" = 3 ]; }
wait_for 60 third_recording || true
recorded_files=$(in_ct sh -c 'ls /var/lib/zuzavadi/sim/')
purged() {
    local said kept
    said=$(in_ct dpkg --purge zuzavadi-log 2>&1) || { echo "$said"; return 1; }
    grep -v '^(Reading database' <<<"$said" | sed 's/^/    | /'
    kept=$(in_ct sh -c 'ls /var/lib/zuzavadi/sim/')
    echo "    kept in /var/lib/zuzavadi/sim ($(in_ct readlink /var/lib/zuzavadi/sim)): $(tr '\n' ' ' <<<"$kept")"
    # Stopped first: its recording closed.
    [ "$(ends)" = 3 ] && [ "$(in_ct systemctl is-active "$unit")" != active ] &&
        # The package's files are gone, the administrator's stay.
        ! in_ct test -e /lib/systemd/system/zuzavadi-log@.service &&
        ! in_ct test -e /usr/bin/zuzavadi-log && ! in_ct test -e /etc/zuzavadi/log.conf &&
        in_ct test -f /etc/zuzavadi/sim.conf &&
        # The recordings stay where they were, and the purge says where.
        [ "$kept" = "$recorded_files" ] && grep -q 'recordings are kept in /var/lib/zuzavadi' <<<"$said"
}
check "a purge stops the instance, removes the package's files and keeps the recordings" purged

if [ "$failed" != 0 ]; then
    if [ -f "$work/dpkg.log" ]; then
        echo "== dpkg in the container"
        sed 's/^/    /' "$work/dpkg.log"
    fi
    echo "== the logger's journal, without the rows stored"
    journal | grep -v '已存储' | tail -n 40 | sed 's/^/    /' || true
    exit 1
fi
