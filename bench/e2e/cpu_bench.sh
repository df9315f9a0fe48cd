#!/usr/bin/env bash
# CPU of the real vl2 under Xvfb with SDL's disk driver (a sound card's
# pace, no hardware), per thread, from /proc:
#  - idle: a program loaded, nothing playing, for $SECS seconds; every
#    thread but SDL's output thread;
#  - playing: the demo on the Velmora deck with the spectrum shown, the
#    whole process, beside ffplay -nodisp playing the same file through the
#    same driver at the same time.
# Prints FIGURE lines as the other benchmarks do.
# Usage: cpu_bench.sh APPDIR [seconds]
set -euo pipefail
APPBUILD=$1 SECS=${2:-15}
WORK=$(mktemp -d /tmp/vl2cpu.XXXXXX)
XVFB_PID= PID= FF=
cleanup() {
    [ -n "$PID" ] && kill -9 "$PID" 2>/dev/null || true
    [ -n "$FF" ] && kill -9 "$FF" 2>/dev/null || true
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT
. "$(dirname "$0")/../../tests/e2e/lib.sh"
start_xvfb

# CPU time of each thread of $1 in nanoseconds, as "tid comm ns" lines: the
# scheduler's own account (schedstat), not the 10 ms ticks of stat, so that
# an idle share of a few hundredths of a per cent can be told apart.
cputime() {
    local t comm ns
    for t in /proc/"$1"/task/*; do
        [ -r "$t/schedstat" ] || continue
        comm=$(tr ' ' '_' <"$t/comm" 2>/dev/null) || continue
        read -r ns _ <"$t/schedstat" 2>/dev/null || continue
        echo "${t##*/} $comm $ns"
    done
}
# Share of one core (%) used by the threads of $1 whose name does not match
# $2 (an awk pattern; "" counts all), over $3 seconds.
cpu_share() {
    local pid=$1 skip=$2 secs=$3 a b
    a=$(cputime "$pid")
    sleep "$secs"
    b=$(cputime "$pid")
    awk -v skip="$skip" -v secs="$secs" '
        NR == FNR { before[$1] = $3; next }
        { if (skip != "" && $2 ~ skip) next; used += $3 - (($1 in before) ? before[$1] : 0) }
        END { printf "%.3f", 100 * used / 1e9 / secs }' <(echo "$a") <(echo "$b")
}
per_thread() {
    local pid=$1 secs=$2 a b
    a=$(cputime "$pid")
    sleep "$secs"
    b=$(cputime "$pid")
    awk -v secs="$secs" '
        NR == FNR { before[$1] = $3; next }
        { d = $3 - (($1 in before) ? before[$1] : 0); use[$2] += d }
        END { for (n in use) if (use[n] > 0) printf "    %-24s %6.3f %%\n", n, 100 * use[n] / 1e9 / secs }' \
        <(echo "$a") <(echo "$b")
}
# SCREEN_NOTE names a screen other than the usual in each figure.
figure() {
    local name="$1${SCREEN_NOTE:+, $SCREEN_NOTE}"
    printf 'FIGURE\t%s\t%s\t%s\t%s\n' "$name" "$2" "$3" "$4"
    printf '  %-62s %9s %s  %s\n' "$name" "$2" "$3" "$4"
}

A=$WORK/app
mkdir -p "$A/programm"
cp "$APPBUILD/vl2" "$APPBUILD/demovl.mp3" "$A/"
printf 'posprog;0;0\r\ncurrentprog;NOT\r\nusb;0\r\n' >"$A/vl2.ini"
start_vl2 "$A" "$WORK/vl2.log" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null ${CPU_ENV:-}
sleep 2

idle=$(cpu_share "$PID" '^SDLAudioP' "$SECS")
figure "vl2 idle, program loaded, all threads but the output's" "$idle" "%" "< 0.3 %"
echo "  per thread, idle:"
per_thread "$PID" 5

# Playing: the demo on the Velmora deck, the spectrum shown, and ffplay on the
# same file, both measured over the same windows so that the machine's own
# ups and downs fall on both alike; three windows, the median ratio counts.
# Clicks by the layout's 1000x800, as wide as the window is (it is drawn
# scaled down on a screen smaller than that: SCREEN_SIZE=1366x768).
W=$(xwininfo -id "$WIN" | awk '/Width:/ {print $2}')
at() { echo $(($1 * W / 1000)) $(($2 * W / 1000)); }
xdotool mousemove --window "$WIN" $(at 120 15) click 1 # SPECTRUM
sleep 0.3
xdotool mousemove --window "$WIN" $(at 768 431) click 1 # the Velmora PLAY
(SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null exec ffplay -nodisp -loop 0 -loglevel quiet "$A/demovl.mp3") &
FF=$!
sleep 1
ROUND=$(awk -v s="$SECS" 'BEGIN { printf "%.1f", s / 3 }')
ratios=() plays=() bares=()
for _ in 1 2 3; do
    a=$(cputime "$PID") fa=$(cputime "$FF")
    sleep "$ROUND"
    b=$(cputime "$PID") fb=$(cputime "$FF")
    share() {
        awk -v secs="$ROUND" 'NR == FNR { before[$1] = $3; next }
            { used += $3 - (($1 in before) ? before[$1] : 0) } END { printf "%.3f", 100 * used / 1e9 / secs }' \
            <(echo "$1") <(echo "$2")
    }
    p=$(share "$a" "$b") f=$(share "$fa" "$fb")
    plays+=("$p") bares+=("$f")
    ratios+=("$(awk -v a="$p" -v b="$f" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }')")
done
median() { printf '%s\n' "$@" | sort -g | sed -n 2p; }
figure "vl2 playing the demo, spectrum shown, whole process" "$(median "${plays[@]}")" "%" "median of 3"
figure "ffplay -nodisp, the same file, the same driver, same time" "$(median "${bares[@]}")" "%" "median of 3"
figure "vl2 playing / ffplay, median of 3 windows" "$(median "${ratios[@]}")" "x" "<= 2 x"
echo "  the three windows: vl2 ${plays[*]} %, ffplay ${bares[*]} %, ratios ${ratios[*]}"
echo "  per thread, playing:"
per_thread "$PID" 5
