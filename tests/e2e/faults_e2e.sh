#!/usr/bin/env bash
# The real vl2 where saving cannot work: a disk that fills up (a limit on the
# size of the files it may write) and an application folder it may not write
# to. Each failed save must end in a message, the program must go on and end
# normally, and every file must be left as it was, with no temporaries.
set -euo pipefail
APPBUILD=$1 XCLOSE=$2
WORK=$(mktemp -d /tmp/vl2faults.XXXXXX)
chmod 755 "$WORK"
XVFB_PID= PID=
cleanup() {
    [ -n "$PID" ] && kill -9 "$PID" 2>/dev/null || true
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
    chmod -R u+w "$WORK" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT
. "$(dirname "$0")/lib.sh"
start_xvfb

# A program with a Velmora list of about a megabyte.
make_app() {
    local a=$1
    mkdir -p "$a/programm"
    cp "$APPBUILD/vl2" "$APPBUILD/demovl.mp3" "$a/"
    printf 'posprog;0;0\r\ncurrentprog;show\r\nusb;0\r\n' >"$a/vl2.ini"
    python3 - "$a/programm" <<'PY'
import sys
d = sys.argv[1]
with open(d + '/show.vl1', 'wb') as f:
    f.write(b'demovl;00:01:16;demovl.mp3;0;50;50;15;15;15;15;15;15;15;15;15;0;76\r\n')
    for i in range(1, 10000):
        f.write(b'Track %d;00:03:00;/nowhere/t%d.mp3;0;50;80;15;15;15;15;15;15;15;15;15;0;180\r\n' % (i, i))
PY
}

# The disk fills up: vl2 may write no file over 400 KiB. The megabyte list
# cannot be saved; the small files can.
A=$WORK/full
make_app "$A"
cp "$A/programm/show.vl1" "$WORK/show.vl1.orig"
VL2_WRAP="prlimit --fsize=409600" start_vl2 "$A" "$WORK/full.log" \
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null
# Opening the program writes the first row's mix back to the list: the first
# failed save, reported while the window comes up.
answer_box "about the list at start"
for _ in $(seq 50); do main_window >/dev/null && break; sleep 0.1; done
main_window >/dev/null || fail "no main window after the message"
# One change of the 80 Hz band saves the list: that save fails.
xdotool mousemove 688 700 mousedown 1 mousemove 688 650 mouseup 1
answer_box "about the list that could not be saved"
kill -0 "$PID" || fail "vl2 ended after a failed save"
close_through_messages
[ "$CODE" = 0 ] || fail "vl2 ended with $CODE when the disk was full"
[ "$MESSAGES" -ge 1 ] || fail "the failed save at close was not reported"
cmp -s "$A/programm/show.vl1" "$WORK/show.vl1.orig" || fail "the list changed on a full disk"
[ -s "$A/programm/show.pvl" ] || fail "the small settings file was not saved"
grep -q 'currentprog;show' "$A/vl2.ini" || fail "vl2.ini lost its program"
no_temporaries "$A"
echo "full disk: $MESSAGES message(s) at close, list kept"

# The application folder is read-only to the operator's account.
B=$WORK/readonly
make_app "$B"
printf 'demovl;00:01:16;demovl.mp3;76\r\n' >"$B/programm/show.ml1"
cp -r "$B" "$WORK/readonly.orig"
chmod -R a-w "$B"
chmod -R a+rX "$B"
VL2_WRAP="setpriv --reuid=65534 --regid=65534 --clear-groups" start_vl2 "$B" "$WORK/ro.log" \
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null XDG_RUNTIME_DIR= HOME="$WORK"
# Whatever start-up tried to write is reported; the window comes up.
for _ in $(seq 5); do
    id=$(boxes | head -n 1)
    [ -z "$id" ] && break
    press_ok "$id"
    sleep 0.5
done
for _ in $(seq 50); do main_window >/dev/null && break; sleep 0.1; done
main_window >/dev/null || fail "no main window with a read-only folder"
close_through_messages
[ "$CODE" = 0 ] || fail "vl2 ended with $CODE on a read-only folder"
[ "$MESSAGES" -ge 1 ] || { cat "$WORK/ro.log" >&2; ls -la "$B" "$B/programm" >&2; fail "the saves that failed at close were not reported"; }
diff -r "$B" "$WORK/readonly.orig" >/dev/null || fail "files changed in a read-only folder"
echo "read-only folder: $MESSAGES message(s) at close, nothing changed"
echo PASS
