#!/usr/bin/env bash
# The edit-program dialog of the real vl2 under Xvfb: the operator opens it
# from the menu, ticks every file of the home folder with CHECK ALL, adds
# them to the Velmora list and closes the player; the program's list file
# then holds the new rows with the fresh mix.
set -euo pipefail
APPBUILD=$1 XCLOSE=$2
WORK=$(mktemp -d /tmp/vl2dlg.XXXXXX)
XVFB_PID= PID=
cleanup() {
    [ -n "$PID" ] && kill "$PID" 2>/dev/null || true
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT
. "$(dirname "$0")/lib.sh"
start_xvfb

A=$WORK/app
mkdir -p "$A" "$WORK/home"
cp "$APPBUILD/vl2" "$APPBUILD/demovl.mp3" "$A/"
# The dialog's browser opens on the home folder.
sox -n -r 44100 -c 2 "$WORK/home/Opening.wav" synth 2 sine 440 vol 0.3
sox -n -r 44100 -c 2 "$WORK/home/Finale.wav" synth 3 sine 660 vol 0.3

start_vl2 "$A" "$WORK/vl2.log" HOME="$WORK/home" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null
sleep 0.5
click() { xdotool mousemove "$1" "$2" click 1; sleep 0.4; }
click 40 14     # MAIN MENU
click 70 131    # EDIT CURRENT PROGRAMM
DLG=$(xdotool search --onlyvisible --name '^EDIT CURRENT PROGRAMM' 2>/dev/null | head -n 1 || true)
[ -n "$DLG" ] || fail "the edit dialog did not open"
eval "$(xdotool getwindowgeometry --shell "$DLG")" # X, Y of the dialog
click $((X + 92)) $((Y + 489))   # CHECK ALL
click $((X + 414)) $((Y + 202))  # ADD TO VL
click $((X + 641)) $((Y + 489))  # CLOSE
close_and_wait "$WIN" "$PID" || fail "vl2 exit code $?"
PID=

python3 - "$A/programm/NOT.vl1" "$WORK/home" <<'PY'
import sys
rows = open(sys.argv[1], 'rb').read().decode().split('\r\n')[:-1]
home = sys.argv[2]
assert rows[0].startswith('demovl;'), rows
added = {r.split(';')[0]: r for r in rows[1:]}
assert set(added) == {'Opening', 'Finale'}, rows
for name, seconds in (('Opening', 2), ('Finale', 3)):
    f = added[name].split(';')
    assert f[1] == '00:00:%02d' % seconds and f[16] == str(seconds), f
    assert f[2] == '%s/%s.wav' % (home, name), f
    assert f[3:16] == ['0', '50', '100'] + ['15'] * 9 + ['0'], f
print('ok: CHECK ALL and ADD TO VL appended', len(added), 'rows')
PY
