#!/bin/sh
# One bounded fuzzing run: copies the seed corpus to a scratch folder (new
# inputs land there, never in the source tree) and fuzzes for a fixed time.
# Fails when libFuzzer reports a crash, a leak, undefined behaviour, a
# timeout or running out of memory; the input is kept in SCRATCH/artifacts/.
# Usage: run_fuzzer.sh FUZZER SEEDS SCRATCH SECONDS
set -eu
fuzzer=$1
seeds=$2
scratch=$3
seconds=$4

rm -rf "$scratch"
mkdir -p "$scratch/corpus" "$scratch/artifacts"
cp -R "$seeds"/. "$scratch/corpus/"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:${ASAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$(dirname "$0")/lsan.supp:${LSAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
export TMPDIR="$scratch"

# -timeout is per input and generous: ctest runs other suites beside us.
exec "$fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$scratch/artifacts/" "$scratch/corpus"
