#!/usr/bin/env bash
# The real Tallyfold and the real vl2 under Xvfb, in one fresh folder:
# Tallyfold picks the four lists, saves them as "Gala night" with "SAVE AS
# CURRENT PROGRAMM" ticked, and closes; vl2 then starts on that program,
# with the music master at 100, and writes it back at its close.
set -euo pipefail
APPBUILD=$1 XCLOSE=$2 SHOTS=$3
mkdir -p "$SHOTS"
WORK=$(mktemp -d /tmp/tallye2e.XXXXXX)
XVFB_PID= APP_PID=
cleanup() {
    [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
    [ -n "${KEEP:-}" ] || rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
crlf() { printf '%s\r\n' "$@"; }
expect_file() { # path, expected rows...
    local path=$1; shift
    [ -f "$path" ] || fail "missing $path"
    cmp -s "$path" <(crlf "$@") || { echo "--- $path:"; cat -A "$path"; fail "unexpected content of $path"; }
}
wait_for() { # seconds, command...
    local n=$(( $1 * 10 )); shift
    for _ in $(seq "$n"); do "$@" && return 0; sleep 0.1; done
    return 1
}
wait_exit() {
    local pid=$1
    wait_for 20 bash -c "! kill -0 $pid 2>/dev/null" || fail "process $pid did not end"
    wait "$pid"
}

exec 5>"$WORK/display"
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
XVFB_PID=$!
wait_for 10 test -s "$WORK/display" || fail "no X server"
export DISPLAY=":$(cat "$WORK/display")"
export QT_QPA_PLATFORM=xcb

A=$WORK/app
mkdir -p "$A/programm"
cp "$APPBUILD/Tallyfold" "$APPBUILD/vl2" "$APPBUILD/demovl.mp3" "$A/"
crlf 'posprog;120;80' 'currentprog;NOT' 'usb;0' >"$A/vl2.ini"
# Lists without a settings file are no program yet; the builder's file lists
# open on this folder.
VL_ROWS=('Opening;00:00:05;/nowhere/opening.wav;0;50;80;15;15;15;15;15;15;15;15;15;0;5'
         'Finale;00:03:00;/nowhere/finale.wav;0;50;100;15;15;15;15;15;15;15;15;15;0;180')
crlf "${VL_ROWS[@]}" >"$A/programm/gala.vl1"
crlf 'Lobby;00:03:00;/nowhere/lobby.mp3;180' >"$A/programm/gala.ml1"
crlf 'Interval;00:02:00;/nowhere/interval.mp3;120' >"$A/programm/gala.ml2"
crlf '/nowhere/horn.wav;100;horn' >"$A/programm/gala.tp1"

# The window stands at 100,100; the places below follow its layout.
click() { xdotool mousemove "$1" "$2" click 1; sleep 0.3; }
FIRST_FILE=(140 416)                                 # first entry of a page's file list
TABS=(152 281 421 555 653)                           # tab captions, left to right
TAB_Y=149
# Xvfb now and then refuses a new client for a moment; a program that never
# reached the display is started again.
for _ in 1 2 3; do
    (cd "$A" && SDL_AUDIODRIVER=dummy exec ./Tallyfold) >"$WORK/tallyfold.log" 2>&1 &
    APP_PID=$!
    wait_for 20 bash -c "xdotool search --onlyvisible --name '^Tallyfold\$' >/dev/null 2>&1 || ! kill -0 $APP_PID 2>/dev/null"
    xdotool search --onlyvisible --name '^Tallyfold$' >/dev/null 2>&1 && break
    wait "$APP_PID" 2>/dev/null || true
    grep -q 'could not connect to display' "$WORK/tallyfold.log" || fail "no Tallyfold window"
done
sleep 0.5
for page in 0 1 2 3; do
    click "${TABS[$page]}" $TAB_Y
    click "${FIRST_FILE[@]}"
done
click "${TABS[4]}" $TAB_Y
click 138 404                 # ElCheckBox1, "SAVE AS CURRENT PROGRAMM"
click 479 454                 # AdvEdit2
xdotool type --delay 20 'Gala night'
sleep 0.3
import -display "$DISPLAY" -window root -crop 706x513+100+100 "$SHOTS/tallyfold-before-save.png"
click 589 565                 # SAVE
wait_for 5 test -f "$A/programm/Gala night.pvl" || fail "no program saved (see $SHOTS)"
import -display "$DISPLAY" -window root -crop 706x513+100+100 "$SHOTS/tallyfold-saved.png"
click 725 565                 # CLOSE
wait_exit $APP_PID || fail "Tallyfold exit code $?"
APP_PID=

for ext in vl1 ml1 ml2 tp1; do
    cmp -s "$A/programm/gala.$ext" "$A/programm/Gala night.$ext" || fail "Gala night.$ext differs from gala.$ext"
done
expect_file "$A/vl2.ini" 'posprog;120;80' 'currentprog;Gala night' 'usb;0'
echo "ok: Tallyfold saved the current program"

. "$(dirname "$0")/../e2e/lib.sh"
start_vl2 "$A" "$WORK/vl2.log" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$WORK/out.raw"
APP_PID=$PID
geom=$(xwininfo -id "$WIN" | awk '/-geometry/ {print $2}')
[ "${geom#*+}" = "120+80" ] || fail "vl2 opened at $geom, not at 120,80"
# A close that arrives while the window is still being set up can be
# dropped; send it again, as an operator would, until vl2 has ended.
for _ in $(seq 20); do
    "$XCLOSE" "$WIN" 2>/dev/null || true
    wait_for 1 bash -c "! kill -0 $APP_PID 2>/dev/null" && break
done
wait_exit $APP_PID || fail "vl2 exit code $?"
APP_PID=

expect_file "$A/vl2.ini" 'posprog;120;80' 'currentprog;Gala night' 'usb;0'
grep -qx $'mastermp;100\r' "$A/programm/Gala night.pvl" || { cat -A "$A/programm/Gala night.pvl"; fail "music master not 100"; }
expect_file "$A/programm/Gala night.vl1" "${VL_ROWS[@]}"
[ ! -e "$A/programm/NOT.pvl" ] || fail "vl2 opened the program NOT"
echo "ok: vl2 opened Gala night with the music master at 100"
