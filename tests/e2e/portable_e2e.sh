#!/usr/bin/env bash
# The portable copy of the real vl2 under Xvfb:
#  1. vl2 copies a program (a slot, a Velmora row, and a playlist row whose
#     file is missing) to a "stick" through its menu and folder panel;
#  2. the copy, started from another working folder, plays its slot and its
#     Velmora row (measured in SDL's disk output);
#  3. a copy of a 50,000-row program is cut short by closing the window, and
#     again by SIGTERM: the player saves and ends, and leaves no half-copied
#     file under its name and no temporary.
set -euo pipefail
APPBUILD=$1 XCLOSE=$2
WORK=$(mktemp -d /tmp/vl2port.XXXXXX)
XVFB_PID= PID=
cleanup() {
    [ -n "$PID" ] && kill -9 "$PID" 2>/dev/null || true
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
    [ -n "${KEEP:-}" ] || rm -rf "$WORK"
}
trap cleanup EXIT
. "$(dirname "$0")/lib.sh"
start_xvfb

crlf() { printf '%s\r\n' "$@"; }
# Clicks at a point of the main window (a copy opens at 50,50).
click() {
    local X Y WIDTH HEIGHT WINDOW SCREEN
    eval "$(xdotool getwindowgeometry --shell "$WIN")"
    xdotool mousemove $((X + $1)) $((Y + $2)) click 1
    sleep 0.4
}
mix='0;50;100;15;15;15;15;15;15;15;15;15;0'
# The menu's SAVE PROGRAMM TO TEMP DRIVE, then SAVE PROGRAMM in the folder
# panel, which opens on the home folder.
start_copy() {
    click 40 14
    click 72 248
    click 395 570
}

mkdir -p "$WORK/media" "$WORK/stick" "$WORK/elsewhere"
sox -n -r 44100 -c 2 "$WORK/media/jingle.wav" synth 4 sine 440 vol 0.5
sox -n -r 44100 -c 2 "$WORK/media/song.wav" synth 6 sine 660 vol 0.5

A=$WORK/app
mkdir -p "$A/programm"
cp "$APPBUILD/vl2" "$APPBUILD/demovl.mp3" "$A/"
crlf 'posprog;0;0' 'currentprog;show' 'usb;0' >"$A/vl2.ini"
crlf "$WORK/media/jingle.wav;100;jingle" >"$A/programm/show.tp1"
crlf "song;00:00:06;$WORK/media/song.wav;$mix;6" >"$A/programm/show.vl1"
crlf "gone;00:00:05;/nowhere/gone.wav;5" >"$A/programm/show.ml1"

# 1. The copy.
start_vl2 "$A" "$WORK/copy.log" HOME="$WORK/stick" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null
start_copy
answer_box "at the end of the copy"
close_and_wait "$(main_window)" "$PID" || fail "vl2 exit code $?"
PID=
V=$WORK/stick/Velmora2
cmp -s "$V/tp/jingle.wav" "$WORK/media/jingle.wav" && cmp -s "$V/vl/song.wav" "$WORK/media/song.wav" ||
    fail "the audio files were not copied"
cmp -s "$V/programm/show.tp1" <(crlf 'tp/jingle.wav;100;jingle') || fail "the copied slot list"
cmp -s "$V/vl2.ini" <(crlf 'posprog;50;50' 'currentprog;show' 'usb;1') || fail "the copy's vl2.ini"
echo "ok: portable copy made"

# 2. The copy plays from another working folder.
RAW=$WORK/out.raw
VL2_FROM=$WORK/elsewhere start_vl2 "$V" "$WORK/play.log" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$RAW"
rms_from() {
    python3 - "$RAW" "$1" <<'PY'
import math, struct, sys
with open(sys.argv[1], 'rb') as f:
    f.seek(int(sys.argv[2]) // 8 * 8)
    data = f.read()
n = len(data) // 4
vals = struct.unpack('<%df' % n, data[:n * 4]) if n else ()
print('%.5f' % (math.sqrt(sum(v * v for v in vals) / n) if n else 0.0))
PY
}
size() { stat -c %s "$RAW"; }
sleep 0.5
mark=$(size)
click 364 140 # slot 1
sleep 1
slot=$(rms_from "$mark")
awk "BEGIN {exit !($slot > 0.05)}" || fail "slot 1 of the copy did not sound (rms $slot)"
click 364 140 # slot 1 again: stop
mark=$(size)
click 768 431 # Velmora PLAY
sleep 1
velmora=$(rms_from "$mark")
awk "BEGIN {exit !($velmora > 0.05)}" || fail "the Velmora row of the copy did not sound (rms $velmora)"
close_and_wait "$WIN" "$PID" || fail "vl2 exit code $?"
PID=
cmp -s "$V/programm/show.tp1" <(crlf 'tp/jingle.wav;100;jingle') || fail "the copy's rows changed"
echo "ok: the copy plays from another working folder: slot rms $slot, Velmora rms $velmora"

# 3. Closing during the copy of a 50,000-row program.
sox -n -r 44100 -c 2 "$WORK/media/long.wav" synth 30 sine 220 vol 0.3
python3 - "$A/programm/show.ml1" "$WORK/media/long.wav" <<'PY'
import sys
with open(sys.argv[1], 'wb') as f:
    for i in range(50000):
        f.write(b'long %d;00:00:30;%s;30\r\n' % (i, sys.argv[2].encode()))
PY
rm -rf "$V"
# Waits until a file of PL1 is being copied.
wait_copying() {
    for _ in $(seq 600); do
        [ -n "$(find "$V/mp1" -type f 2>/dev/null)" ] && return 0
        kill -0 "$PID" 2>/dev/null || fail "vl2 ended during the copy"
        sleep 0.05
    done
    fail "the copy of PL1 did not start"
}
# Waits (up to 30 s, far more than a save takes) for the player to end.
wait_end() {
    local t
    for t in $(seq 300); do
        kill -0 "$PID" 2>/dev/null || { CODE=0; wait "$PID" || CODE=$?; PID=; ENDED_IN=$t; return 0; }
        # A close that reached a window still busy with its first paint can
        # be dropped: the operator clicks again after a few seconds.
        if [ "$1" = close ] && [ $((t % 50)) = 0 ]; then
            "$XCLOSE" "$WIN" 2>/dev/null || true
        fi
        sleep 0.1
    done
    fail "vl2 still runs after $1 during the copy: $(ps -o pcpu=,stat= -p "$PID" | tr -s ' ')% CPU"
}
check_cut_copy() {
    [ -f "$A/vl2.ini" ] || fail "the player did not save after $1 during the copy"
    no_temporaries "$V"
    if [ -e "$V/mp1/long.wav" ]; then
        cmp -s "$V/mp1/long.wav" "$WORK/media/long.wav" || fail "a half-copied file under its name after $1"
    fi
}
for how in close SIGTERM; do
    start_vl2 "$A" "$WORK/cut-$how.log" HOME="$WORK/stick" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null
    start_copy
    wait_copying
    rm "$A/vl2.ini" # written again by the save at the end
    if [ "$how" = close ]; then
        "$XCLOSE" "$WIN"
    else
        kill -TERM "$PID"
    fi
    wait_end "$how"
    [ "$CODE" = 0 ] || fail "vl2 ended with $CODE after $how during the copy"
    check_cut_copy "$how"
    echo "ok: $how during the copy: saved, ended within $ENDED_IN tenths of a second, nothing half-copied"
done
echo PASS
