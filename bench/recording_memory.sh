#!/usr/bin/env bash
# Reads test recordings as the trend window does (zuzavadi-recording-load), each in a process of
# its own, and prints the time and the peak memory of each: an ordered file of MEGABYTES (default
# 200), the same with an unclosed quote in its first row, with its rows newest first, with one
# row stamped half a year ahead, and a header of a million columns.
#
#   bench/recording_memory.sh [MEGABYTES]
#   ZUZ_BIN_DIR=build-x/bin bench/recording_memory.sh 50
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${ZUZ_BIN_DIR:-build/bin}
program="$bin/zuzavadi-recording-load"
[ -x "$program" ] || { echo "missing $program (build first, or set ZUZ_BIN_DIR)" >&2; exit 1; }
megabytes=${1:-200}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for kind in ordered stray-quote newest-first future-row wide-header; do
    "$program" make "$kind" "$megabytes" "$work/$kind.csv"
    "$program" load "$work/$kind.csv" | sed "s|$work/||"
    rm -f "$work/$kind.csv"
done
