#!/usr/bin/env bash
# Saves that fail or are cut short, with the real vl2 run as an unprivileged
# user from a small tmpfs:
#  1. the disk is full at start, during the show and at close;
#  2. programm/ is read-only at start, during the show (SAVE AS) and at close;
#  3. the program's files were copied in with sudo: the operator's own, of a
#     group the operator is not in;
#  4. SIGKILL at each fdatasync and each rename of the saves of a start, a
#     SAVE AS and a close.
# Each failure is reported, once where it repeats, the load goes to its end,
# no change that could be kept is lost, every file is always an old or a new
# version, and vl2.ini never names a program whose five files are not whole.
set -euo pipefail
APPBUILD=$1 XCLOSE=$2
if [ "$(id -u)" != 0 ]; then
    echo "SKIP: mounting a tmpfs and acting as a second user need root"
    exit 77
fi
WORK=$(mktemp -d /tmp/vl2saves.XXXXXX)
chmod 755 "$WORK"
DISK=$WORK/disk
XVFB_PID= PID=
cleanup() {
    [ -n "$PID" ] && kill -9 "$PID" 2>/dev/null || true
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
    umount "$DISK" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT
. "$(dirname "$0")/lib.sh"
start_xvfb

OPERATOR="setpriv --reuid=65534 --regid=65534 --clear-groups"
ENV=(SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null XDG_RUNTIME_DIR= HOME=/nonexistent)

# A fresh tmpfs at $DISK with the player and the program "show": a Velmora
# list of about 225 KB whose first row's pan (40) the load writes back, and
# a slot list whose slot 1 volume (60) the load writes back, padded to 200 KB.
# Everything belongs to the operator.
new_disk() {
    umount "$DISK" 2>/dev/null || true
    mkdir -p "$DISK"
    mount -t tmpfs -o size=64m,mode=0755 tmpfs "$DISK"
    A=$DISK/app
    mkdir -p "$A/programm"
    cp "$APPBUILD/vl2" "$APPBUILD/demovl.mp3" "$A/"
    printf 'posprog;0;0\r\ncurrentprog;show\r\nusb;0\r\n' >"$A/vl2.ini"
    python3 - "$A/programm" <<'PY'
import sys
d = sys.argv[1]
with open(d + '/show.vl1', 'wb') as f:
    f.write(b'demovl;00:01:16;demovl.mp3;0;40;50;15;15;15;15;15;15;15;15;15;0;76\r\n')
    for i in range(1, 3000):
        f.write(b'Track %d;00:03:00;/nowhere/t%d.mp3;0;50;80;15;15;15;15;15;15;15;15;15;0;180\r\n' % (i, i))
with open(d + '/show.tp1', 'wb') as f:
    for i in range(1, 11):
        f.write(b'demovl.mp3;%d;jingle %d\r\n' % (60 if i == 1 else 100, i))
    f.write(b'/nowhere/' + b'x' * 200000 + b'.wav;100;past the slots\r\n')
with open(d + '/show.ml1', 'wb') as f:
    f.write(b'demovl;00:01:16;demovl.mp3;76\r\n')
PY
    chown -R 65534:65534 "$A"
}

# Fills the disk with a file of root's, leaving about $1 KB free.
fill_disk() {
    rm -f "$DISK/filler"
    local free
    free=$(df -k --output=avail "$DISK" | tail -n 1)
    if [ "$free" -gt "$1" ]; then
        dd if=/dev/zero of="$DISK/filler" bs=1k count=$((free - $1)) status=none
    fi
}

# Every list and settings file of the folder: whole rows with their field
# counts, the row counts the program has; vl2.ini names a program whose
# five files all exist and are whole. Prints what is wrong.
check_whole() {
    python3 - "$1" <<'PY'
import os, sys
a = sys.argv[1]
fields = {'.vl1': 17, '.ml1': 4, '.ml2': 4, '.tp1': 3, '.pvl': 2}
def rows(path):
    data = open(path, 'rb').read()
    assert data == b'' or data.endswith(b'\r\n'), path + ': torn last row'
    return data.split(b'\r\n')[:-1]
def check(path, ext):
    got = rows(path)
    for r in got:
        assert r.count(b';') + 1 == fields[ext] or (ext == '.pvl' and r.count(b';') >= 1), \
            '%s: torn row %r' % (path, r[:60])
    return got
ini = rows(a + '/vl2.ini')
assert len(ini) == 3, 'vl2.ini has %d rows' % len(ini)
prog = ini[1].split(b';')[1].decode()
for name in sorted(os.listdir(a + '/programm')):
    base, ext = os.path.splitext(name)
    if ext in fields:
        check(a + '/programm/' + name, ext)
for ext in fields:
    p = a + '/programm/' + prog + ext
    if prog == 'show' and ext in ('.ml2', '.pvl') and not os.path.exists(p):
        continue  # the program as it was made: these come with its first close
    assert os.path.exists(p), 'vl2.ini names %s, whose %s is missing' % (prog, ext)
got = rows(a + '/programm/' + prog + '.vl1')
assert len(got) in (1, 3000), '%s.vl1 has %d rows' % (prog, len(got))
got = rows(a + '/programm/' + prog + '.tp1')
assert len(got) == 11, '%s.tp1 has %d rows' % (prog, len(got))
PY
}

# Starts vl2 as the operator; waits for its window and then for the boxes
# it shows within $1 seconds, which it answers; their count goes to BOXES.
start_and_answer() {
    local wait=$1 id
    shift
    VL2_WRAP="$OPERATOR" start_vl2 "$A" "$WORK/vl2.log" "${ENV[@]}" "$@"
    BOXES=0
    for _ in $(seq $((wait * 10))); do
        id=$(boxes | head -n 1)
        if [ -n "$id" ]; then
            main_window >/dev/null || fail "a box came before the main window"
            BOXES=$((BOXES + 1))
            press_ok "$id"
            sleep 0.5
        fi
        sleep 0.1
    done
    main_window >/dev/null || fail "no main window"
}

# Moves the 80 Hz band (its change saves the Velmora list) and answers the
# box that comes within two seconds; the count goes to BOXES.
move_band() {
    local id
    xdotool mousemove --window "$WIN" 688 "$1" mousedown 1 mousemove --window "$WIN" 688 "$2" mouseup 1
    BOXES=0
    for _ in $(seq 20); do
        id=$(boxes | head -n 1)
        if [ -n "$id" ]; then
            BOXES=$((BOXES + 1))
            press_ok "$id"
            sleep 0.5
        fi
        sleep 0.1
    done
}

# SAVE CURRENT PROGRAMM AS $1, through the menu.
save_as() {
    xdotool mousemove --window "$WIN" 45 15 click 1
    sleep 0.4
    xdotool mousemove --window "$WIN" 72 170 click 1
    sleep 0.4
    xdotool mousemove --window "$WIN" 500 369 click 1
    xdotool key --clearmodifiers ctrl+a
    xdotool type --delay 20 "$1"
    xdotool mousemove --window "$WIN" 417 438 click 1
}

messages() { grep -c "^vl2: " "$WORK/vl2.log" || true; }

# 1. A full disk: at start, during the show, and at close.
new_disk
cp "$A/programm/show.vl1" "$WORK/show.vl1.orig"
cp "$A/programm/show.tp1" "$WORK/show.tp1.orig"
fill_disk 100
start_and_answer 4
[ "$BOXES" = 1 ] || fail "full disk at start: $BOXES boxes, not one"
grep -q 'show.tp1' "$WORK/vl2.log" && grep -q 'show.vl1' "$WORK/vl2.log" ||
    { cat "$WORK/vl2.log" >&2; fail "the start's message does not name both lists"; }
move_band 700 650
[ "$BOXES" = 1 ] || fail "full disk in the show: a failed save gave $BOXES boxes"
cmp -s "$A/programm/show.vl1" "$WORK/show.vl1.orig" || fail "the list changed on a full disk"
rm -f "$DISK/filler" # room again
move_band 650 620
[ "$BOXES" = 0 ] || { cat "$WORK/vl2.log" >&2; fail "a save with room reported a failure"; }
cmp -s "$A/programm/show.vl1" "$WORK/show.vl1.orig" && fail "no save once there was room"
python3 - "$A/programm/show.vl1" <<'PY' || fail "the saved list lost the changes made while the disk was full"
import sys
row = open(sys.argv[1], 'rb').read().split(b'\r\n')[0].split(b';')
# The load's pan (40) and the band moved twice (the first move not saved).
assert row[4] == b'40', row
assert any(f != b'15' for f in row[7:15]), row
PY
check_whole "$A" || fail "a file is not whole after the disk had room again"
cp "$A/programm/show.vl1" "$WORK/show.vl1.saved"
fill_disk 100
close_through_messages
[ "$CODE" = 0 ] || fail "vl2 ended with $CODE on a full disk"
[ "$MESSAGES" -ge 1 ] || fail "the saves that failed at close were not reported"
cmp -s "$A/programm/show.vl1" "$WORK/show.vl1.saved" || fail "the list changed at a close on a full disk"
grep -q 'currentprog;show' "$A/vl2.ini" || fail "vl2.ini lost its program"
check_whole "$A" || fail "a file is not whole after a close on a full disk"
no_temporaries "$A"
echo "full disk: one message at start, the show's change saved once there was room"

# 2. programm/ read-only to the operator: at start, SAVE AS, and at close.
new_disk
chmod 555 "$A/programm"
cp -a "$A/programm" "$WORK/programm.orig"
start_and_answer 4
[ "$BOXES" = 1 ] || fail "read-only programm/ at start: $BOXES boxes, not one"
save_as gala
for _ in $(seq 30); do [ -n "$(boxes)" ] && break; sleep 0.1; done
[ -n "$(boxes)" ] || fail "SAVE AS into a read-only folder said nothing"
press_ok "$(boxes | head -n 1)"
sleep 0.5
grep -q 'currentprog;show' "$A/vl2.ini" || fail "vl2.ini names a program that was not written"
ls "$A/programm" | grep -q gala && fail "a part of the program that could not be saved was left"
close_through_messages
[ "$CODE" = 0 ] || fail "vl2 ended with $CODE with a read-only programm/"
[ "$MESSAGES" -ge 1 ] || fail "the saves that failed at close were not reported"
grep -q 'currentprog;show' "$A/vl2.ini" || fail "the close made a program current that does not exist"
diff -r "$A/programm" "$WORK/programm.orig" >/dev/null || fail "files changed in a read-only programm/"
check_whole "$A" || fail "a file is not whole with a read-only programm/"
echo "read-only programm/: one message at start, SAVE AS refused whole, vl2.ini kept"

# 3. Files copied in with sudo: the operator's, of group root. Every save
# keeps the change and the group, without a message and without a backup.
new_disk
chown 65534:0 "$A/vl2.ini" "$A"/programm/*
chmod 664 "$A/vl2.ini" "$A"/programm/*
start_and_answer 3
[ "$BOXES" = 0 ] || { cat "$WORK/vl2.log" >&2; fail "the group case gave $BOXES boxes at start"; }
move_band 700 640
[ "$BOXES" = 0 ] || { cat "$WORK/vl2.log" >&2; fail "a change in the group case was not saved"; }
python3 - "$A/programm/show.vl1" <<'PY' || fail "the change was not saved in place"
import sys
row = open(sys.argv[1], 'rb').read().split(b'\r\n')[0].split(b';')
assert any(f != b'15' for f in row[7:15]), row
PY
close_through_messages
[ "$CODE" = 0 ] && [ "$MESSAGES" = 0 ] || fail "the close in the group case: code $CODE, $MESSAGES messages"
for f in "$A/vl2.ini" "$A"/programm/show.vl1 "$A"/programm/show.tp1 "$A"/programm/show.ml1; do
    [ "$(stat -c %u:%g:%a "$f")" = 65534:0:664 ] || fail "$f lost its owner, group or mode: $(stat -c %u:%g:%a "$f")"
done
ls -a "$A/programm" | grep -q velmora-backup && fail "a backup was left after saves that ended"
check_whole "$A" || fail "a file is not whole in the group case"
no_temporaries "$A"
# A save in place cut short leaves its backup: the next start says where.
cp "$A/programm/show.ml1" "$A/programm/show.ml1.velmora-backup-Ab12Cd"
printf 'half;00:0' >"$A/programm/show.ml1"
start_and_answer 3
[ "$BOXES" = 1 ] || fail "a left backup gave $BOXES boxes at start"
grep -q 'show.ml1.velmora-backup-Ab12Cd' "$WORK/vl2.log" || fail "the start did not name the backup"
close_through_messages
[ -f "$A/programm/show.ml1.velmora-backup-Ab12Cd" ] || fail "the player removed the operator's backup"
echo "group case: saved in place with owner, group and mode kept; a left backup named at start"

# 4. SIGKILL at the Nth fdatasync, and at the Nth rename, of one thread:
# a start (its load writes both lists back), SAVE AS gala, a close.
kill_run() {
    local call=$1 n=$2 id
    new_disk
    (cd "$A" && exec env "${ENV[@]}" strace -f -qq -o /dev/null -e trace=none \
        -e trace="$call" -e inject="$call":signal=SIGKILL:when="$n" $OPERATOR "$A/vl2") >"$WORK/vl2.log" 2>&1 &
    PID=$!
    WIN=
    for _ in $(seq 200); do
        kill -0 "$PID" 2>/dev/null || break
        WIN=$(main_window) && break
        sleep 0.1
    done
    if [ -n "$WIN" ]; then
        sleep 0.5
        save_as gala
        sleep 1.5
    fi
    if kill -0 "$PID" 2>/dev/null; then
        for _ in $(seq 100); do
            kill -0 "$PID" 2>/dev/null || break
            id=$(boxes | head -n 1)
            [ -n "$id" ] && press_ok "$id"
            win=$(main_window) && "$XCLOSE" "$win" 2>/dev/null || true
            sleep 0.2
        done
    fi
    kill -9 "$PID" 2>/dev/null || true
    STATUS=0
    wait "$PID" 2>/dev/null || STATUS=$?
    PID=
    check_whole "$A" || fail "killed at $call $n: a file is torn or vl2.ini names a program not whole"
}
for call in fdatasync rename; do
    n=1
    while :; do
        kill_run "$call" "$n"
        # Past the last save of the run nothing is killed: the run ends
        # through its close, with the new program current.
        if [ "$STATUS" = 0 ]; then
            grep -q 'currentprog;gala' "$A/vl2.ini" || fail "$call: the run without a kill did not end on gala"
            break
        fi
        n=$((n + 1))
        [ "$n" -le 40 ] || fail "$call: the run never ended without a kill"
    done
    echo "SIGKILL at each of $((n - 1)) ${call}s: every file whole, no program current that is not"
done
echo PASS
