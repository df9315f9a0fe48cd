#!/usr/bin/env bash
# CPU of the real vl2 under Xvfb with SDL's disk driver (a sound card's
# pace, no hardware), per thread, from /proc:
#  - idle: a program loaded, nothing playing, for $SECS seconds; every
#    thread but SDL's output thread;
#  - playing: the demo on the Velmora deck with the spectrum shown, the
#    whole process, beside ffplay -nodisp playing the same file through the
#    same driver in the same run.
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
HZ=$(getconf CLK_TCK)

# Ticks (user + system) of each thread of $1, as "tid comm ticks" lines.
ticks() {
    local t
    for t in /proc/"$1"/task/*; do
        [ -r "$t/stat" ] || continue
        # comm may hold spaces: fields after the closing parenthesis.
        awk -v tid="${t##*/}" '{
            s = $0; c = s; sub(/^[^(]*\(/, "", c); sub(/\).*$/, "", c); gsub(/ /, "_", c)
            sub(/^.*\) /, "", s); split(s, f, " "); print tid, c, f[12] + f[13] }' "$t/stat"
    done
}
# Share of one core (%) used by the threads of $1 whose name does not match
# $2 (an awk pattern; "" counts all), over $3 seconds.
cpu_share() {
    local pid=$1 skip=$2 secs=$3 a b
    a=$(ticks "$pid")
    sleep "$secs"
    b=$(ticks "$pid")
    awk -v skip="$skip" -v secs="$secs" -v hz="$HZ" '
        NR == FNR { before[$1] = $3; next }
        { if (skip != "" && $2 ~ skip) next; used += $3 - (($1 in before) ? before[$1] : 0) }
        END { printf "%.3f", 100 * used / hz / secs }' <(echo "$a") <(echo "$b")
}
per_thread() {
    local pid=$1 secs=$2 a b
    a=$(ticks "$pid")
    sleep "$secs"
    b=$(ticks "$pid")
    awk -v secs="$secs" -v hz="$HZ" '
        NR == FNR { before[$1] = $3; next }
        { d = $3 - (($1 in before) ? before[$1] : 0); use[$2] += d }
        END { for (n in use) if (use[n] > 0) printf "    %-24s %6.3f %%\n", n, 100 * use[n] / hz / secs }' \
        <(echo "$a") <(echo "$b")
}
figure() { printf 'FIGURE\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4"; printf '  %-62s %9s %s  %s\n' "$1" "$2" "$3" "$4"; }

A=$WORK/app
mkdir -p "$A/programm"
cp "$APPBUILD/vl2" "$APPBUILD/demovl.mp3" "$A/"
printf 'posprog;0;0\r\ncurrentprog;NOT\r\nusb;0\r\n' >"$A/vl2.ini"
start_vl2 "$A" "$WORK/vl2.log" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null
sleep 2

idle=$(cpu_share "$PID" '^SDLAudioP' "$SECS")
figure "vl2 idle, program loaded, all threads but the output's" "$idle" "%" "< 0.3 %"
echo "  per thread, idle:"
per_thread "$PID" 5

# Playing: the demo on the Velmora deck, the spectrum shown.
xdotool mousemove --window "$WIN" 120 15 click 1 # SPECTRUM
sleep 0.3
xdotool mousemove --window "$WIN" 768 431 click 1 # the Velmora PLAY
sleep 1
playing=$(cpu_share "$PID" "" "$SECS")
(SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null exec ffplay -nodisp -autoexit -loglevel quiet "$A/demovl.mp3") &
FF=$!
sleep 1
bare=$(cpu_share "$FF" "" "$SECS")
figure "vl2 playing the demo, spectrum shown, whole process" "$playing" "%" ""
figure "ffplay -nodisp, the same file, the same driver" "$bare" "%" ""
ratio=$(awk -v a="$playing" -v b="$bare" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }')
figure "vl2 playing / ffplay" "$ratio" "x" "<= 2 x"
echo "  per thread, playing:"
per_thread "$PID" 5
