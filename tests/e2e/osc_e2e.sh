#!/usr/bin/env bash
# OSC to the real vl2 under Xvfb, its sound recorded by SDL's disk driver,
# on a free port that the test sets in vl2local.ini:
#  1. oscsend's /vl2/slot i 1 sounds slot 1 (the demo track), /vl2/stopall
#     silences it; the decks' PLAY and STOP run from OSC too.
#  2. Bad packets (not OSC, cut short, an unknown address, a wrong type, a
#     value out of range, a bundle holding a broken message) neither crash
#     the player nor act; each is one line on standard error.
#  3. /vl2/hotkeys i 1 switches the global keys on as F1 does: the key 1
#     then fires slot 1; /vl2/hotkeys i 0 switches them off.
#  4. A port another program holds: said once, in the log and the REMOTE
#     panel; the player plays on; once the other program lets it go, the
#     player takes it and OSC acts.
set -euo pipefail
APPBUILD=$1 XCLOSE=$2 SHOTS=$3
mkdir -p "$SHOTS"
WORK=$(mktemp -d /tmp/vl2osc.XXXXXX)
XVFB_PID= PID= HOLDER=
cleanup() {
    [ -n "$PID" ] && kill "$PID" 2>/dev/null || true
    [ -n "$HOLDER" ] && kill "$HOLDER" 2>/dev/null || true
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
    [ -n "${KEEP:-}" ] || rm -rf "$WORK"
}
trap cleanup EXIT
. "$(dirname "$0")/lib.sh"
start_xvfb

A=$WORK/app
mkdir -p "$A"
cp "$APPBUILD/vl2" "$APPBUILD/demovl.mp3" "$A/"
RAW=$A/out.raw

PORT=$(free_port)
printf 'oscport;%s\r\n' "$PORT" >"$A/vl2local.ini"
cp "$A/vl2local.ini" "$WORK/local.before"

loud() { awk "BEGIN {exit !($1 > 0.02)}"; }
quiet() { awk "BEGIN {exit !($1 < 0.001)}"; }
osc() { oscsend localhost "$PORT" "$@"; }

# 1. Slots and decks.
start_vl2 "$A" "$WORK/vl2.log" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$RAW"
wait_log "vl2: OSC: listening on 127.0.0.1"
sleep 0.5
before=$(level_next 0.5)
quiet "$before" || fail "vl2 sounds before any message ($before)"
osc /vl2/slot i 1
level=$(level_next 1)
loud "$level" || fail "/vl2/slot i 1 did not sound slot 1 (rms $level)"
osc /vl2/stopall
sleep 0.3
after=$(level_next 0.5)
quiet "$after" || fail "/vl2/stopall did not silence slot 1 (rms $after)"
echo "ok: /vl2/slot i 1 sounds slot 1 (rms $level), /vl2/stopall silences it ($after)"

for deck in velmora music; do
    osc "/vl2/$deck/play"
    level=$(level_next 1)
    loud "$level" || fail "/vl2/$deck/play did not sound (rms $level)"
    osc "/vl2/$deck/stop"
    sleep 1.5 # a stop may fade
    after=$(level_next 0.5)
    quiet "$after" || fail "/vl2/$deck/stop did not silence the deck (rms $after)"
    echo "ok: /vl2/$deck/play sounds (rms $level), /vl2/$deck/stop silences ($after)"
done

# 2. Bad packets, each followed by nothing.
lines_before=$(grep -c ' ignored: ' "$WORK/vl2.log" || true)
python3 - "$PORT" <<'PY'
import socket, struct, sys
port = int(sys.argv[1])
def pad(b): return b + b"\0" * (4 - len(b) % 4)
def msg(addr, tags=",", data=b""): return pad(addr.encode()) + pad(tags.encode()) + data
slot1 = msg("/vl2/slot", ",i", struct.pack(">i", 1))
packets = [
    b"\x00\xff not OSC at all \x1b[2J",
    slot1[:-4],                                            # cut short
    msg("/vl2/slot/1"),                                    # unknown address
    msg("/vl2/slot", ",f", struct.pack(">f", 1.0)),        # wrong type
    msg("/vl2/slot", ",i", struct.pack(">i", 11)),         # out of range
    b"#bundle\0" + struct.pack(">II", 0, 1)                # a broken bundle holding slot 1
        + struct.pack(">i", len(slot1)) + slot1 + struct.pack(">i", 400) + b"\0" * 8,
]
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
for p in packets:
    s.sendto(p, ("127.0.0.1", port))
PY
sleep 0.5
kill -0 "$PID" 2>/dev/null || fail "vl2 ended on bad packets"
level=$(level_next 1)
quiet "$level" || fail "a bad packet acted (rms $level)"
lines=$(($(grep -c ' ignored: ' "$WORK/vl2.log") - lines_before))
[ "$lines" = 6 ] || { cat "$WORK/vl2.log" >&2; fail "$lines lines on standard error for 6 bad packets"; }
grep -q 'malformed packet' "$WORK/vl2.log" || fail "the broken packets were not called malformed"
grep -q 'unknown address /vl2/slot/1' "$WORK/vl2.log" || fail "the unknown address was not named"
grep -q $'\x1b' "$WORK/vl2.log" && fail "an escape sequence from the network reached the log"
osc /vl2/slot i 1 # still listening
level=$(level_next 1)
loud "$level" || fail "OSC stopped working after bad packets (rms $level)"
osc /vl2/stopall
echo "ok: 6 bad packets ignored, one line each, nothing acted, the player goes on"

# 3. The hotkeys' state: what F1 switches.
sleep 0.5
osc /vl2/hotkeys i 1
sleep 0.5
xdotool key 1
level=$(level_next 1)
loud "$level" || fail "after /vl2/hotkeys i 1 the key 1 did not fire slot 1 (rms $level)"
osc /vl2/stopall
osc /vl2/hotkeys i 0
sleep 0.5
xdotool key 1
level=$(level_next 1)
quiet "$level" || fail "after /vl2/hotkeys i 0 the key 1 still fired slot 1 (rms $level)"
echo "ok: /vl2/hotkeys i 1 switches the global keys on, i 0 off"

close_and_wait "$WIN" "$PID" || fail "vl2 exit code $?"
PID=
cmp -s "$A/vl2local.ini" "$WORK/local.before" || fail "vl2local.ini changed"
grep -qi osc "$A/vl2.ini" && fail "vl2.ini holds an OSC setting"

# 4. The port is held by another program.
python3 -c 'import socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", int(sys.argv[1])))
time.sleep(120)' "$PORT" &
HOLDER=$!
sleep 0.5
start_vl2 "$A" "$WORK/vl2.log" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$RAW"
wait_log "OSC waits: OSC port $PORT is taken by another program"
[ "$(grep -c 'is taken' "$WORK/vl2.log")" = 1 ] || fail "the taken port was said more than once"
xdotool mousemove --window "$WIN" 364 140 click 1 # slot 1
level=$(level_next 1)
loud "$level" || fail "the player does not play with its OSC port taken (rms $level)"
xdotool mousemove --window "$WIN" 364 140 click 1
xdotool mousemove --window "$WIN" 45 15 click 1   # MAIN MENU
sleep 0.3
xdotool mousemove --window "$WIN" 72 443 click 1  # REMOTE, the last button
sleep 0.5
import -window "$WIN" "$SHOTS/remote-port-taken.png" 2>/dev/null || true
python3 - "$SHOTS/remote-port-taken.png" <<'PY' || fail "the REMOTE panel does not show the port taken (amber OSC line)"
import subprocess, sys
# The OSC line of the panel (y 100..136 of the window) in amber.
txt = subprocess.run(['convert', sys.argv[1], '-crop', '560x36+220+100', 'txt:-'],
                     capture_output=True, text=True).stdout
hits = 0
for line in txt.splitlines()[1:]:
    r, g, b = (int(float(v)) for v in line.split('(')[1].split(')')[0].split(',')[:3])
    hits += abs(r - 0xff) < 40 and abs(g - 0xb0) < 40 and abs(b - 0x20) < 40
sys.exit(0 if hits >= 30 else 1)
PY
kill "$HOLDER"
wait "$HOLDER" 2>/dev/null || true
HOLDER=
wait_log "the port is free now: listening on 127.0.0.1"
osc /vl2/slot i 1
level=$(level_next 1)
loud "$level" || fail "OSC does not act once its port was freed (rms $level)"
osc /vl2/stopall
echo "ok: port $PORT taken: said once, the REMOTE panel shows it, the player plays; taken when freed"
close_and_wait "$WIN" "$PID" || fail "vl2 exit code $?"
PID=
