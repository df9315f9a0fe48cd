#!/usr/bin/env bash
# Kills the real vl2 (SIGKILL) at random moments while the operator drags a
# mixer band and a slot volume, so that the Velmora list and the slot list
# are being rewritten many times a second; fifty times. Afterwards every
# list and settings file must parse and hold all its rows, each row whole.
set -euo pipefail
APPBUILD=$1 ROUNDS=${2:-50}
WORK=$(mktemp -d /tmp/vl2crash.XXXXXX)
XVFB_PID= PID= DRAG_PID=
cleanup() {
    [ -n "$DRAG_PID" ] && kill "$DRAG_PID" 2>/dev/null || true
    [ -n "$PID" ] && kill -9 "$PID" 2>/dev/null || true
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT
. "$(dirname "$0")/lib.sh"
start_xvfb

A=$WORK/app
mkdir -p "$A/programm"
cp "$APPBUILD/vl2" "$APPBUILD/demovl.mp3" "$A/"
printf 'posprog;0;0\r\ncurrentprog;show\r\nusb;0\r\n' >"$A/vl2.ini"
VL_ROWS=300
python3 - "$A/programm" "$VL_ROWS" <<'PY'
import sys
d, n = sys.argv[1], int(sys.argv[2])
with open(d + '/show.vl1', 'wb') as f:
    f.write(b'demovl;00:01:16;demovl.mp3;0;50;50;15;15;15;15;15;15;15;15;15;0;76\r\n')
    for i in range(1, n):
        f.write(b'Track %d;00:03:00;/nowhere/t%d.mp3;0;50;80;15;15;15;15;15;15;15;15;15;0;180\r\n' % (i, i))
with open(d + '/show.tp1', 'wb') as f:
    f.write(b'demovl.mp3;100;demovl\r\n')
    for i in range(2, 11):
        f.write(b'/nowhere/j%d.wav;100;jingle %d\r\n' % (i, i))
PY

cp "$A/programm/show.vl1" "$WORK/show.vl1.orig"
cp "$A/programm/show.tp1" "$WORK/show.tp1.orig"

# Every file must hold all its rows, each a whole row with its field count.
check_files() {
    python3 - "$A" "$VL_ROWS" <<'PY'
import glob, sys
a, n = sys.argv[1], int(sys.argv[2])
def rows(path):
    data = open(path, 'rb').read()
    assert data == b'' or data.endswith(b'\r\n'), path + ': torn last row'
    return data.split(b'\r\n')[:-1]
vl = rows(a + '/programm/show.vl1')
assert len(vl) == n, 'show.vl1 has %d rows' % len(vl)
for r in vl:
    assert r.count(b';') == 16, b'torn Velmora row: ' + r
tp = rows(a + '/programm/show.tp1')
assert len(tp) == 10, 'show.tp1 has %d rows' % len(tp)
for r in tp:
    f = r.split(b';')
    assert len(f) == 3 and f[1].isdigit(), b'torn slot row: ' + r
for name, count in (('/vl2.ini', 3), ('/programm/show.pvl', 15)):
    try:
        got = rows(a + name)
    except FileNotFoundError:
        continue  # written only at a close
    assert len(got) == count, name
PY
}

for round in $(seq "$ROUNDS"); do
    start_vl2 "$A" "$WORK/vl2.log" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null
    # Drag the 80 Hz band, then slot 1's volume bar, up and down.
    (
        while true; do
            xdotool mousemove 688 700 mousedown 1
            for y in $(seq 700 -6 550) $(seq 550 6 700); do xdotool mousemove 688 "$y"; done
            xdotool mouseup 1
            xdotool mousemove 400 149 mousedown 1
            for x in $(seq 400 8 560) $(seq 560 -8 400); do xdotool mousemove "$x" 149; done
            xdotool mouseup 1
        done
    ) >/dev/null 2>&1 &
    DRAG_PID=$!
    sleep "$(python3 -c 'import random; print(random.uniform(0.2, 1.5))')"
    kill -9 "$PID"
    wait "$PID" 2>/dev/null || true
    PID=
    kill "$DRAG_PID" 2>/dev/null || true
    wait "$DRAG_PID" 2>/dev/null || true
    DRAG_PID=
    xdotool mouseup 1 2>/dev/null || true
    check_files || fail "round $round: a list was torn or lost rows"
done
cmp -s "$A/programm/show.vl1" "$WORK/show.vl1.orig" && fail "no mixer change ever reached the list"
cmp -s "$A/programm/show.tp1" "$WORK/show.tp1.orig" && fail "no slot volume change ever reached the list"
echo "ok: $ROUNDS kills during saves; every list whole"
