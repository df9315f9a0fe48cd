#!/usr/bin/env bash
# The file check of the real vl2 under Xvfb. The program "show" names a
# missing file (a Velmora row and slot 2) and a file that is not audio (a
# Velmora row). After start-up the summary says so, in the window's title
# and in red in the FILE CHECK strip, and the two rows and slot 2's title are
# red in a screenshot. Then the missing file appears, a click on the summary
# checks again, and only the file that will not play is left red. No file of
# the player's folder changed its bytes, and the second check changed no
# file's time either (start-up itself saves the Velmora list). Last, the
# player is closed in the middle of a check of 5000 files: it ends, and the
# lists it saves are whole.
set -euo pipefail
APPBUILD=$1 XCLOSE=$2 SHOTS=$3
mkdir -p "$SHOTS"
WORK=$(mktemp -d /tmp/vl2filecheck.XXXXXX)
XVFB_PID= PID=
cleanup() {
    [ -n "$PID" ] && kill "$PID" 2>/dev/null || true
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT
# A command that ends the script through set -e names itself.
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND" >&2' ERR
. "$(dirname "$0")/lib.sh"

A=$WORK/app
mkdir -p "$A/programm" "$WORK/m"
cp "$APPBUILD/vl2" "$APPBUILD/demovl.mp3" "$A/"
echo "stage notes, not a track" >"$WORK/m/notes.mp3"
GONE=$WORK/m/gone.mp3
crlf() { printf '%s\r\n' "$@"; }
mix='0;50;50;15;15;15;15;15;15;15;15;15;0;76'
crlf 'posprog;0;0' 'currentprog;show' 'usb;0' >"$A/vl2.ini"
crlf "demovl;00:01:16;demovl.mp3;$mix" "gone;00:01:16;$GONE;$mix" \
    "notes;00:01:16;$WORK/m/notes.mp3;$mix" >"$A/programm/show.vl1"
crlf 'demovl;00:01:16;demovl.mp3;76' >"$A/programm/show.ml1"
# The hidden playlist: 5000 files of their own, for a check that lasts.
python3 - "$A/programm/show.ml2" "$WORK/m" "$A/demovl.mp3" <<'PY'
import os, sys
with open(sys.argv[1], 'wb') as f:
    for i in range(5000):
        p = '%s/t%d.mp3' % (sys.argv[2], i)
        os.link(sys.argv[3], p)
        f.write(('t%d;00:01:16;%s;76\r\n' % (i, p)).encode())
PY
crlf 'demovl.mp3;100;demovl' "$GONE;100;gone jingle" >"$A/programm/show.tp1"

# Bytes and modification time (ns) of every file of the folder but the
# recorded sound and the one-player lock; "bytes" leaves the times out.
state() {
    python3 - "$A" "$@" <<'PY'
import hashlib, os, sys
for root, _, files in sorted(os.walk(sys.argv[1])):
    for name in sorted(files):
        p = os.path.join(root, name)
        if name in ('out.raw', '.vl2.lock'):
            continue
        st = os.stat(p)
        print(p, hashlib.sha256(open(p, 'rb').read()).hexdigest(),
              '' if sys.argv[2:] == ['bytes'] else st.st_mtime_ns)
PY
}
state bytes >"$WORK/bytes-before"

start_xvfb
start_vl2 "$A" "$WORK/vl2.log" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$A/out.raw"

# Waits until the window's title (the summary) is $1; fails after 30 s.
wait_title() {
    local title=
    for _ in $(seq 300); do
        title=$(xdotool getwindowname "$WIN" 2>/dev/null || true)
        case "$title" in "$1"*) echo "ok: title \"$title\""; return 0 ;; esac
        sleep 0.1
    done
    fail "the title says \"$title\", not \"$1\""
}

# A screenshot of the main window into $1; one that fails is taken again,
# and reported with import's message when it keeps failing.
shot() {
    for _ in 1 2 3; do
        import -display "$DISPLAY" -window "$WIN" "$1" 2>"$WORK/import.log" && return 0
        sleep 0.3
    done
    cat "$WORK/import.log" >&2
    fail "no screenshot"
}

# Red pixels in rectangles of a screenshot of the main window: one count
# per "x y w h" argument.
red_in() {
    local shot=$1
    shift
    convert "$shot" ppm:"$WORK/shot.ppm" || fail "cannot read $shot"
    python3 - "$WORK/shot.ppm" "$@" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
parts = data.split(maxsplit=4)
w = int(parts[1])
px = parts[4]
out = []
for rect in sys.argv[2:]:
    x0, y0, rw, rh = map(int, rect.split())
    n = 0
    for y in range(y0, y0 + rh):
        for x in range(x0, x0 + rw):
            r, g, b = px[(y * w + x) * 3:(y * w + x) * 3 + 3]
            n += r > 200 and g < 110 and b < 110
    out.append(str(n))
print(' '.join(out))
PY
}
# The places, in window coordinates: Velmora rows 0, 1 and 2 (16 px each),
# slot 1's and slot 2's titles, the summary.
VL0='676 78 312 16' VL1='676 94 312 16' VL2='676 110 312 16'
SLOT1='388 122 180 16' SLOT2='388 168 180 16' SUMMARY='346 656 310 26'

wait_title "1 file missing, 1 will not play"
sleep 0.5 # the paint after the last result
shot "$SHOTS/vl2-filecheck.png"
read -r vl0 vl1 vl2 slot1 slot2 summary <<<"$(red_in "$SHOTS/vl2-filecheck.png" \
    "$VL0" "$VL1" "$VL2" "$SLOT1" "$SLOT2" "$SUMMARY")"
[ "$vl0" = 0 ] || fail "the good Velmora row is red ($vl0 pixels)"
[ "$vl1" -gt 20 ] || fail "the missing file's row is not red ($vl1 pixels)"
[ "$vl2" -gt 20 ] || fail "the row that will not play is not red ($vl2 pixels)"
[ "$slot1" = 0 ] || fail "slot 1's title is red ($slot1 pixels)"
[ "$slot2" -gt 20 ] || fail "slot 2's title is not red ($slot2 pixels)"
[ "$summary" -gt 50 ] || fail "the summary is not shown in red ($summary pixels)"
echo "ok: rows, slot title and summary red: $vl1 $vl2 $slot2 $summary pixels"

# The operator brings the missing file back and asks again.
state >"$WORK/before"
cp "$A/demovl.mp3" "$GONE"
xdotool mousemove 400 669 click 1
wait_title "1 file will not play"
sleep 0.5
shot "$SHOTS/vl2-filecheck-again.png"
read -r vl1 vl2 slot2 <<<"$(red_in "$SHOTS/vl2-filecheck-again.png" "$VL1" "$VL2" "$SLOT2")"
[ "$vl1" = 0 ] || fail "the row whose file came back is still red ($vl1 pixels)"
[ "$slot2" = 0 ] || fail "slot 2's title is still red ($slot2 pixels)"
[ "$vl2" -gt 20 ] || fail "the row that will not play is no longer red"
echo "ok: a check again clears what was fixed"

state >"$WORK/after"
diff "$WORK/before" "$WORK/after" || fail "the check changed files"
state bytes >"$WORK/bytes-after"
diff "$WORK/bytes-before" "$WORK/bytes-after" || fail "files changed while the player ran"
echo "ok: no file changed"

# Closed while a check runs.
xdotool mousemove 400 669 click 1
wait_title "checking files"
close_and_wait "$WIN" "$PID" || fail "vl2 exit code $?"
PID=
[ "$(grep -c '^t[0-9]*;' "$A/programm/show.ml2")" = 5000 ] || fail "show.ml2 lost rows at close"
echo "ok: closed in the middle of a check"
