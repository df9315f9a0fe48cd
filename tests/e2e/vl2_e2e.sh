#!/usr/bin/env bash
# The real vl2 under Xvfb, with SDL's disk audio driver, in fresh folders:
#  1. first run: the window comes up, a screenshot is taken, a window-manager
#     close writes the program NOT and vl2.ini with the built-in rows;
#  2. no usable audio device: the error box, exit, nothing written;
#  3. vl2.ini naming 120,80 and program "show": the window opens there and
#     show's files are the ones loaded and written back.
set -euo pipefail
APPBUILD=$1 XCLOSE=$2 SHOTS=$3
mkdir -p "$SHOTS"
WORK=$(mktemp -d /tmp/vl2e2e.XXXXXX)
XVFB_PID=
cleanup() {
    pkill -P $$ vl2 2>/dev/null || true
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
    [ -n "${KEEP:-}" ] || rm -rf "$WORK"
}
trap cleanup EXIT

. "$(dirname "$0")/lib.sh"
start_xvfb

make_appdir() {
    local dir=$1
    mkdir -p "$dir"
    cp "$APPBUILD/vl2" "$APPBUILD/demovl.mp3" "$dir/"
}

wait_exit() {
    local pid=$1
    for _ in $(seq 200); do
        kill -0 "$pid" 2>/dev/null || { wait "$pid"; return $?; }
        sleep 0.1
    done
    fail "vl2 did not end"
}

crlf() { printf '%s\r\n' "$@"; }

expect_file() { # path, expected rows...
    local path=$1; shift
    [ -f "$path" ] || fail "missing $path"
    cmp -s "$path" <(crlf "$@") || { echo "--- $path:"; cat -A "$path"; fail "unexpected content of $path"; }
}

# 1. First run.
A=$WORK/first
make_appdir "$A"
start_vl2 "$A" "$WORK/first.log" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$A/out.raw"
geom=$(xwininfo -id "$WIN" | awk '/-geometry/ {print $2}')
[ "$geom" = "1000x800+0+0" ] || fail "main window geometry $geom"
sleep 0.5 # let the first paint land before the screenshot
import -display "$DISPLAY" -window "$WIN" "$SHOTS/vl2-first-run.png"
close_and_wait "$WIN" $PID || fail "vl2 exit code $?"
demo_pl='demovl;00:01:16;demovl.mp3;76'
expect_file "$A/programm/NOT.ml1" "$demo_pl"
expect_file "$A/programm/NOT.ml2" "$demo_pl"
expect_file "$A/programm/NOT.tp1" 'demovl.mp3;100;demovl'
expect_file "$A/programm/NOT.vl1" 'demovl;00:01:16;demovl.mp3;0;50;50;15;15;15;15;15;15;15;15;15;0;76'
expect_file "$A/vl2.ini" 'posprog;0;0' 'currentprog;NOT' 'usb;0'
# The music position is captured from the bar: built-in 1, now the bar's 0.
expect_file "$A/programm/NOT.pvl" autopausemp\;0 mastermp\;70 pausemp\;0 repeatmp\;0 dimmp\;0 \
    plmp\;1 indexpl1\;0 indexpl2\;0 scrollmp\;0 autopausevl\;0 pausevl\;0 repeatvl\;0 dimvl\;0 \
    indexvl\;0 scrollvl\;0
echo "ok: first run"

# 2. No usable audio device: the error box, then the end; nothing written.
B=$WORK/noaudio
make_appdir "$B"
start_vl2 "$B" "$WORK/noaudio.log" SDL_AUDIODRIVER=no-such-driver
BOX=$WIN
import -display "$DISPLAY" -window "$BOX" "$SHOTS/vl2-no-audio.png"
xdotool windowfocus --sync "$BOX" 2>/dev/null || true
xdotool key Return 2>/dev/null || true
rc=0; wait_exit $PID || rc=$?
[ "$rc" -ne 0 ] || fail "vl2 without audio must end with an error code"
[ ! -e "$B/programm" ] && [ ! -e "$B/vl2.ini" ] || fail "files written without audio"
echo "ok: no audio device"

# 3. A saved position and program.
C=$WORK/show
make_appdir "$C"
mkdir -p "$C/programm"
crlf 'posprog;120;80' 'currentprog;show' 'usb;0' >"$C/vl2.ini"
crlf 'Opening;00:00:05;/nowhere/opening.wav;0;50;80;15;15;15;15;15;15;15;15;15;0;5' \
     'Finale;00:03:00;/nowhere/finale.wav;0;50;100;15;15;15;15;15;15;15;15;15;0;180' >"$C/programm/show.vl1"
start_vl2 "$C" "$WORK/show.log" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$C/out.raw"
geom=$(xwininfo -id "$WIN" | awk '/-geometry/ {print $2}')
[ "$geom" = "1000x800+120+80" ] || fail "main window at $geom, not 120,80"
close_and_wait "$WIN" $PID || fail "vl2 exit code $?"
expect_file "$C/programm/show.vl1" \
    'Opening;00:00:05;/nowhere/opening.wav;0;50;80;15;15;15;15;15;15;15;15;15;0;5' \
    'Finale;00:03:00;/nowhere/finale.wav;0;50;100;15;15;15;15;15;15;15;15;15;0;180'
expect_file "$C/vl2.ini" 'posprog;120;80' 'currentprog;show' 'usb;0'
[ -f "$C/programm/show.pvl" ] && [ -f "$C/programm/show.ml1" ] || fail "show's files not written"
[ ! -e "$C/programm/NOT.vl1" ] || fail "the program NOT was written instead of show"
echo "ok: saved position and program"

# 4. A SIGTERM (logout, shutdown) closes the player like its close button:
# the lists and settings are saved.
D=$WORK/term
make_appdir "$D"
start_vl2 "$D" "$WORK/term.log" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null
for _ in $(seq 10); do
    kill -TERM "$PID" 2>/dev/null || break
    for _ in $(seq 20); do kill -0 "$PID" 2>/dev/null || break 2; sleep 0.1; done
done
wait_exit $PID || fail "vl2 exit code $? after SIGTERM"
expect_file "$D/vl2.ini" 'posprog;0;0' 'currentprog;NOT' 'usb;0'
[ -f "$D/programm/NOT.vl1" ] || fail "SIGTERM lost the lists"
echo "ok: SIGTERM saves and ends"
