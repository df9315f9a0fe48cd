#!/usr/bin/env bash
# The real vl2 never deletes, overwrites or takes over a file the operator
# owns:
#  1. the clean-up at start removes only stale temporaries of its own saves,
#     not the operator's look-alike backups, folders or links; a file it
#     replaces keeps its owner and mode;
#  2. a list it could not read at start (a root-owned 0600 file, run as an
#     unprivileged user) is left as it is at close, and the operator is told;
#     with the program's settings unreadable, all four lists stay as they are;
#     a readable list of another user is not taken over either;
#  3. a second vl2 on the same folder says so, brings the first window to
#     the front and ends without touching a file; after the first one dies,
#     the folder is free again.
set -euo pipefail
APPBUILD=$1 XCLOSE=$2
WORK=$(mktemp -d /tmp/vl2own.XXXXXX)
chmod 755 "$WORK"
XVFB_PID= PID= PID2= XEV_PID=
cleanup() {
    [ -n "$XEV_PID" ] && kill "$XEV_PID" 2>/dev/null || true
    [ -n "$PID" ] && kill -9 "$PID" 2>/dev/null || true
    [ -n "$PID2" ] && kill -9 "$PID2" 2>/dev/null || true
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT
. "$(dirname "$0")/lib.sh"
start_xvfb

crlf() { printf '%s\r\n' "$@"; }
make_app() {
    mkdir -p "$1/programm"
    cp "$APPBUILD/vl2" "$APPBUILD/demovl.mp3" "$1/"
    crlf 'posprog;0;0' 'currentprog;show' 'usb;0' >"$1/vl2.ini"
}
# Name, size, owner, mode and checksum of every file under a folder.
state() {
    (cd "$1" && find . -path ./out.raw -prune -o -printf '%p %y %s %u %m\n' | sort &&
        find . -type f ! -name out.raw -exec md5sum {} + | sort)
}
TMP=.velmora-save-

# 1. The clean-up at start.
A=$WORK/cleanup
make_app "$A"
crlf 'Opening;00:00:05;/m/opening.wav;5' >"$A/programm/show.ml1"
chown 65534:65534 "$A/programm/show.ml1"
chmod 0640 "$A/programm/show.ml1"
for f in vl2.ini.backup programm/show.vl1.before programm/gala.pvl.saved1 \
    programm/show.vl1.a8F3kQ programm/show.tp1.XyZ123 "programm/${TMP}abc12" "programm/x${TMP}abc123"; do
    echo "the operator's $f" >"$A/$f"
done
mkdir "$A/programm/${TMP}Fold01"
ln -s vl2.ini.backup "$A/${TMP}Link01"
echo stale >"$A/${TMP}a8F3kQ"
echo stale >"$A/programm/${TMP}Zz09ab"
find "$A" -mindepth 1 -exec touch -h -d '2 hours ago' {} +
cp -a "$A" "$WORK/cleanup.orig"
start_vl2 "$A" "$WORK/cleanup.log" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null
close_and_wait "$WIN" "$PID" || fail "vl2 exit code $?"
PID=
for f in vl2.ini.backup programm/show.vl1.before programm/gala.pvl.saved1 \
    programm/show.vl1.a8F3kQ programm/show.tp1.XyZ123 "programm/${TMP}abc12" "programm/x${TMP}abc123"; do
    cmp -s "$A/$f" "$WORK/cleanup.orig/$f" || fail "the clean-up at start removed or changed $f"
done
[ -d "$A/programm/${TMP}Fold01" ] || fail "the clean-up removed a folder"
[ -L "$A/${TMP}Link01" ] && [ -f "$A/vl2.ini.backup" ] || fail "the clean-up removed a link"
[ ! -e "$A/${TMP}a8F3kQ" ] && [ ! -e "$A/programm/${TMP}Zz09ab" ] ||
    fail "stale temporaries of the player's saves were left"
[ "$(stat -c '%u:%g %a' "$A/programm/show.ml1")" = "65534:65534 640" ] ||
    fail "the saved list changed owner or mode: $(stat -c '%u:%g %a' "$A/programm/show.ml1")"
cmp -s "$A/programm/show.ml1" "$WORK/cleanup.orig/programm/show.ml1" || fail "show.ml1 changed"
echo "ok: look-alikes, a folder and a link kept; two stale temporaries removed; owner and mode kept"

# 2. Lists the unprivileged operator could not read at start.
RUN_AS="setpriv --reuid=65534 --regid=65534 --clear-groups"
vl_row='Finale;00:03:00;/m/finale.wav;0;50;100;15;15;15;15;15;15;15;15;15;0;180'
make_show() {
    make_app "$1"
    crlf "$vl_row" >"$1/programm/show.vl1"
    crlf 'Lobby;00:03:00;/m/lobby.wav;180' >"$1/programm/show.ml1"
    crlf 'Bar;00:02:00;/m/bar.wav;120' >"$1/programm/show.ml2"
    crlf '/m/horn.wav;100;horn' >"$1/programm/show.tp1"
    crlf autopausemp\;0 mastermp\;40 pausemp\;0 repeatmp\;0 dimmp\;0 plmp\;2 indexpl1\;0 \
        indexpl2\;0 scrollmp\;0 autopausevl\;0 pausevl\;0 repeatvl\;1 dimvl\;0 indexvl\;0 \
        scrollvl\;0 >"$1/programm/show.pvl"
    chown -R 65534:65534 "$1"
}
# Runs vl2 as nobody in $1, answers what start-up reports, closes it and
# answers what the close reports (count in MESSAGES).
run_unprivileged() {
    VL2_WRAP=$RUN_AS start_vl2 "$1" "$2" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null \
        XDG_RUNTIME_DIR= HOME="$WORK"
    answer_box "about the list that cannot be read"
    for _ in $(seq 50); do main_window >/dev/null && break; sleep 0.1; done
    close_through_messages
    [ "$CODE" = 0 ] || fail "vl2 ended with $CODE"
}

# 2a. The Velmora list is root's, 0600; PL2 is root's, 0644 (readable, but
# not nobody's to replace).
B=$WORK/unreadable
make_show "$B"
chown 0:0 "$B/programm/show.vl1" "$B/programm/show.ml2"
chmod 0600 "$B/programm/show.vl1"
chmod 0644 "$B/programm/show.ml2"
state "$B/programm" | grep -E 'show\.(vl1|ml2)' >"$WORK/b.before"
run_unprivileged "$B" "$WORK/b.log"
[ "$MESSAGES" -ge 1 ] || fail "the lists left untouched at close were not reported"
state "$B/programm" | grep -E 'show\.(vl1|ml2)' >"$WORK/b.after"
diff "$WORK/b.before" "$WORK/b.after" >&2 || fail "a root-owned list was replaced by nobody's vl2"
[ "$(stat -c %u "$B/programm/show.tp1")" = 65534 ] && grep -q horn "$B/programm/show.tp1" ||
    fail "the readable lists were not saved"
no_temporaries "$B"
echo "ok: root's 0600 Velmora list and root's 0644 PL2 untouched ($MESSAGES message(s) at close)"

# 2b. The program's settings are root's, 0600: no list loads, and none of
# the four is written with the demo rows.
C=$WORK/nosettings
make_show "$C"
chown 0:0 "$C/programm/show.pvl"
chmod 0600 "$C/programm/show.pvl"
state "$C/programm" >"$WORK/c.before"
run_unprivileged "$C" "$WORK/c.log"
[ "$MESSAGES" -ge 1 ] || fail "the files left untouched at close were not reported"
state "$C/programm" >"$WORK/c.after"
diff "$WORK/c.before" "$WORK/c.after" >&2 || fail "the program's files changed after its settings could not be read"
grep -q 'currentprog;show' "$C/vl2.ini" || fail "vl2.ini lost its program"
echo "ok: unreadable settings: the four lists and the settings untouched ($MESSAGES message(s))"

# 3. One player per folder.
D=$WORK/twice
make_show "$D"
start_vl2 "$D" "$WORK/first.log" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null
FIRST=$PID FIRST_WIN=$WIN
# Another window over the player's.
xev -geometry 400x400+100+100 >/dev/null 2>&1 &
XEV_PID=$!
for _ in $(seq 100); do xdotool search --onlyvisible --name '^Event Tester$' >/dev/null 2>&1 && break; sleep 0.1; done
# The root's children from the top of the stack down: is the player above?
player_on_top() {
    xwininfo -root -children | grep -E "^ +($(printf '0x%x' "$FIRST_WIN")|0x[0-9a-f]+ \"Event Tester\")" |
        head -n 1 | grep -vq 'Event Tester'
}
player_on_top && fail "the other window is not above the player"
state "$D" >"$WORK/d.before"
(cd "$D" && exec env SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null ./vl2) >"$WORK/second.log" 2>&1 &
PID2=$!
box=
for _ in $(seq 100); do
    box=$(boxes | head -n 1)
    [ -n "$box" ] && break
    kill -0 "$PID2" 2>/dev/null || break
    sleep 0.1
done
[ -n "$box" ] || { cat "$WORK/second.log" >&2; fail "the second vl2 did not say it cannot run"; }
grep -q 'already running from this folder' "$WORK/second.log" || fail "the second start did not say why"
[ "$(xdotool search --onlyvisible --class '^Velmora$' 2>/dev/null | while read -r id; do
    xwininfo -id "$id" | awk '/Width:/ {print $2}'; done | grep -c '^1000$')" = 1 ] ||
    fail "a second main window came up"
player_on_top || fail "the first player's window was not brought forward"
press_ok "$box"
code=0
for _ in $(seq 100); do kill -0 "$PID2" 2>/dev/null || break; sleep 0.1; done
wait "$PID2" || code=$?
PID2=
[ "$code" = 1 ] || fail "the second vl2 ended with $code, not 1"
state "$D" >"$WORK/d.after"
diff "$WORK/d.before" "$WORK/d.after" >&2 || fail "the second vl2 touched a file"
kill -0 "$FIRST" || fail "the first vl2 ended"
kill "$XEV_PID"
XEV_PID=
echo "ok: a second vl2 says the player runs, raises the first, ends with 1 and writes nothing"

# The lock goes with the process, however it ends.
kill -9 "$FIRST"
wait "$FIRST" 2>/dev/null || true
PID=
start_vl2 "$D" "$WORK/third.log" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null
close_and_wait "$WIN" "$PID" || fail "vl2 exit code $?"
PID=
cmp -s "$D/programm/show.ml1" <(crlf 'Lobby;00:03:00;/m/lobby.wav;180') || fail "show.ml1 was not kept"
echo "ok: after the first player was killed, the next start runs"
echo PASS
