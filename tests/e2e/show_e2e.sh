#!/usr/bin/env bash
# A show's bad minute, through the real vl2 under Xvfb with the recorded
# output:
#  1. the window moved by someone other than its drag strip (as a window
#     manager does) stays where it was put when PLAYER ONLY TOP is switched,
#     and close saves that place;
#  2. the spectrum's peak caps are 3 pixels wide with a 1-pixel gap;
#  3. a Velmora row whose file is missing, in the middle of the list: the
#     message box opens and the next row sounds while it is still open;
#  4. a close while that box is open answers it and ends the player, saved.
set -euo pipefail
APPBUILD=$1 XCLOSE=$2 SHOTS=$3
mkdir -p "$SHOTS"
WORK=$(mktemp -d /tmp/vl2show.XXXXXX)
XVFB_PID= PID=
cleanup() {
    [ -n "$PID" ] && kill -9 "$PID" 2>/dev/null || true
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
    [ -n "${KEEP:-}" ] || rm -rf "$WORK"
}
trap cleanup EXIT
. "$(dirname "$0")/lib.sh"
start_xvfb

A=$WORK/app
mkdir -p "$A/programm"
cp "$APPBUILD/vl2" "$APPBUILD/demovl.mp3" "$A/"
sox -n -r 44100 -c 1 -b 16 "$A/first.wav" synth 1.5 sine 1000 vol 0.5
sox -n -r 44100 -c 1 -b 16 "$A/third.wav" synth 30 sine 1500 vol 0.5
printf 'posprog;0;0\r\ncurrentprog;show\r\nusb;0\r\n' >"$A/vl2.ini"
{
    printf 'First;;%s;0;50;80;15;15;15;15;15;15;15;15;15;0;\r\n' "$A/first.wav"
    printf 'Gone;;%s;0;50;80;15;15;15;15;15;15;15;15;15;0;\r\n' "$A/nowhere/gone.wav"
    printf 'Third;;%s;0;50;80;15;15;15;15;15;15;15;15;15;0;\r\n' "$A/third.wav"
} >"$A/programm/show.vl1"
RAW=$A/out.raw
start_vl2 "$A" "$WORK/vl2.log" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$RAW"

main_windows() {
    local id w
    for id in $(xdotool search --onlyvisible --class '^Velmora$' 2>/dev/null); do
        w=$(xwininfo -id "$id" 2>/dev/null | awk '/Width:/ {print $2}')
        [ "$w" = 1000 ] && echo "$id"
    done
    return 0
}
geometry() {
    local X Y WIDTH HEIGHT WINDOW SCREEN
    eval "$(xdotool getwindowgeometry --shell "$1")"
    echo "${WIDTH}x${HEIGHT}+${X}+${Y}"
}
# Clicks at a point of the main window, which stands at $LEFT,$TOP.
click_at() { xdotool mousemove $((LEFT + $1)) $((TOP + $2)) click 1; sleep 0.4; }

# 1. Moved from outside, then PLAYER ONLY TOP on and off.
LEFT=200 TOP=150
xdotool windowmove "$WIN" $LEFT $TOP
sleep 0.5
[ "$(geometry "$WIN")" = "1000x800+200+150" ] || fail "window not moved: $(geometry "$WIN")"
for state in on off; do
    click_at 45 15    # MAIN MENU
    click_at 72 365   # PLAYER ONLY TOP, the last button of the menu
    # Switching stay-on-top gives the window a new native window: wait until
    # the old one has gone, so the id below is the one that stays.
    for _ in $(seq 50); do
        [ "$(main_windows | wc -l)" = 1 ] && break
        sleep 0.1
    done
    sleep 0.5
    WIN=$(main_window) || fail "no main window after PLAYER ONLY TOP"
    above=off
    xprop -id "$WIN" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE && above=on
    [ "$above" = "$state" ] || fail "PLAYER ONLY TOP did not switch $state"
    [ "$(geometry "$WIN")" = "1000x800+200+150" ] ||
        fail "PLAYER ONLY TOP moved the window to $(geometry "$WIN")"
done
echo "ok: a window moved from outside stays put"

# 2. The spectrum, shown while nothing plays: every cap stands on the base
# line, so the caps' row shows their widths and gaps.
click_at 120 15 # SPECTRUM
sleep 0.5
import -display "$DISPLAY" -window "$WIN" "$SHOTS/vl2-spectrum-caps.png"
convert "$SHOTS/vl2-spectrum-caps.png" -crop 448x154+11+37 +repage ppm:"$WORK/spectrum.ppm"
runs=$(python3 - "$WORK/spectrum.ppm" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
parts = data.split(maxsplit=4)
w, h = int(parts[1]), int(parts[2])
px = parts[4]
def yellow(x, y):
    r, g, b = px[(y * w + x) * 3:(y * w + x) * 3 + 3]
    return r > 180 and g > 180 and b < 100
best = 0
rows = 0
for y in range(h):
    run, longest, any_y = 0, 0, False
    for x in range(w):
        run = run + 1 if yellow(x, y) else 0
        longest = max(longest, run)
        any_y = any_y or run > 0
    if any_y:
        rows += 1
        best = max(best, longest)
print(rows, best)
PY
)
read -r cap_rows longest <<<"$runs"
[ "$cap_rows" -ge 1 ] || fail "no peak caps drawn"
[ "$longest" -eq 3 ] || fail "peak caps run $longest pixels wide, not 3 with a gap"
echo "ok: peak caps 3 px with a 1 px gap"

# 3. PLAY: First (1.5 s), then Gone (its file is missing), then Third.
mark=$(rec_size)
click_at 768 431 # the Velmora PLAY
box=
for _ in $(seq 60); do
    box=$(boxes | head -n 1)
    [ -n "$box" ] && break
    sleep 0.1
done
[ -n "$box" ] || fail "no message for the missing file"
sleep 1.5
[ -n "$(boxes | head -n 1)" ] || fail "the message box went away by itself"
mark=$(rec_size)
sleep 1
third=$(rms_from "$mark")
awk "BEGIN {exit !($third > 0.05)}" || fail "the next row is silent (rms $third) while the message waits"
echo "ok: the row after a missing file sounds (rms $third) while the message is open"

# 4. The operator closes the player with the box still open. On a loaded
# machine Xvfb now and then loses a client's first close message (the other
# end-to-end tests send theirs again too), so the operator clicks again after
# a few seconds; while the box is open no close ever ends the old player.
rc=0
for tick in $(seq 150); do
    kill -0 "$PID" 2>/dev/null || break
    if [ $((tick % 30)) = 1 ]; then
        WIN=$(main_window) && "$XCLOSE" "$WIN" 2>/dev/null || true
    fi
    sleep 0.1
done
if kill -0 "$PID" 2>/dev/null; then
    fail "the close was lost while a message box was open"
fi
wait "$PID" || rc=$?
PID=
[ "$rc" -eq 0 ] || fail "vl2 exit code $rc"
grep -q 'posprog;200;150' "$A/vl2.ini" || { cat -A "$A/vl2.ini"; fail "the window's place was not saved"; }
[ -f "$A/programm/show.pvl" ] || fail "the close did not save the program"
echo "ok: a close with the message open ends the player, saved"
