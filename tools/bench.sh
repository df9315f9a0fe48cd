#!/bin/sh
# Sets up and builds, runs the benchmarks and prints one table of figures.
# The benchmarks' full output goes to build/bench-logs/. The audio material
# (about 1.2 GB) is made once in /tmp/vl-audio-bench.
# Usage: sh tools/bench.sh [seconds of the audio-callback run, default 60]
set -eu
cd "$(dirname "$0")/.."
sh tools/setup.sh >/dev/null
LOGS=build/bench-logs
mkdir -p "$LOGS"
MATERIAL=/tmp/vl-audio-bench
SECONDS_RUN=${1:-60}

build/bench/common/list_bench >"$LOGS/list.txt" 2>&1
build/bench/audio/audio_bench "$MATERIAL" >"$LOGS/audio.txt" 2>&1
build/bench/velmora/velmora_bench >"$LOGS/velmora.txt" 2>&1 || true
build/bench/player/player_bench "$MATERIAL" "$SECONDS_RUN" >"$LOGS/player.txt" 2>&1
build/bench/dialogs/dialogs_bench >"$LOGS/dialogs.txt" 2>&1 || true
bash bench/e2e/cpu_bench.sh build/AppDir 30 >"$LOGS/cpu.txt" 2>&1 || true
# The same on a laptop's screen, where the window is drawn scaled down.
SCREEN_SIZE=1366x768 SCREEN_NOTE="1366x768, scaled" bash bench/e2e/cpu_bench.sh build/AppDir 30 \
    >"$LOGS/cpu-small.txt" 2>&1 || true
bash bench/e2e/flood_bench.sh build/AppDir build/tests/e2e/jacknote >"$LOGS/flood.txt" 2>&1 || true

printf '%-62s %12s  %s\n' "figure (this machine, $(nproc) cores)" "value" "goal"
printf '%-62s %12s  %s\n' "------" "-----" "----"
cat "$LOGS/list.txt" "$LOGS/audio.txt" "$LOGS/player.txt" "$LOGS/dialogs.txt" "$LOGS/cpu.txt" "$LOGS/cpu-small.txt" \
    "$LOGS/flood.txt" |
    awk -F '\t' '$1 == "FIGURE" { printf "%-62s %9s %-3s %s\n", $2, $3, $4, $5 }'
