#!/usr/bin/env bash
# MQTT publishing on loopback: starts a mosquitto of its own on a free port, then
#  1. zuzavadi-mqtt-throughput: how many readings a second the publisher gets acknowledged
#     (goal: at least 2,000/s, 100 times what 20 instruments produce);
#  2. bench/logger_bench.sh twice in this run, on 20 instruments: publishing off, then on.
#
#   bench/mqtt_bench.sh [SECONDS] [READINGS]      (default 30 s per logger run, 100000 readings)
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${ZUZ_BIN_DIR:-build/bin}
seconds=${1:-30}
readings=${2:-100000}
command -v mosquitto >/dev/null || PATH=$PATH:/usr/sbin
work=$(mktemp -d)
broker_pid=""
cleanup() {
    [ -n "$broker_pid" ] && kill "$broker_pid" 2>/dev/null && wait "$broker_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
{
    echo "user $(id -un)"
    echo "listener $port 127.0.0.1"
    echo "allow_anonymous true"
    echo "max_queued_messages 0"
} >"$work/mosquitto.conf"
mosquitto -c "$work/mosquitto.conf" >"$work/broker.log" 2>&1 &
broker_pid=$!
for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.1
done
url="mqtt://127.0.0.1:$port"

echo "== publisher throughput to $url"
"$bin/zuzavadi-mqtt-throughput" "$url" "$readings"
echo
echo "== logger, publishing off"
bench/logger_bench.sh "$seconds"
echo
echo "== logger, publishing on (--mqtt $url)"
bench/logger_bench.sh "$seconds" --mqtt "$url" --mqtt-topic zuzavadi/bench
