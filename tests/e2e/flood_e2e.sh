#!/usr/bin/env bash
# Floods of OSC to the real vl2 under Xvfb, its sound recorded by SDL's disk
# driver; every slot sounds a tone of its own (slot k: 300 + 150 k Hz), the
# Velmora rows are silent. The checks are orders and counts, never times:
#  1. /vl2/velmora/next sent as fast as the loopback carries for 4 s, a
#     click on slot 10 a second into it, /vl2/slot 9 half a second after
#     the flood: the click sounds before that cue, which sounds too; what
#     was merged and lost is said once, after the burst.
#  2. 100,000 packets for an unknown address with the nine cues /vl2/slot
#     1..9 spread among them: every cue is heard, or as many as were not
#     are said lost; the ignored messages' count is said without another
#     packet after the flood.
#  3. MIDI through a JACK server of this test's own (dummy driver): 2,000
#     notes mapped to VELMORA NEXT at 1,000 a second, a click on slot 10
#     inside them, the note of slot 9 after them: the click sounds first.
#  4. The JACK server killed and started again under the player: the port
#     vl2:vl2 is made again, the player says so, and the pad acts.
set -euo pipefail
APPBUILD=$1 XCLOSE=$2 JACKNOTE=$3
WORK=$(mktemp -d /tmp/vl2flood.XXXXXX)
XVFB_PID= PID= SENDER=
cleanup() {
    [ -n "$SENDER" ] && kill "$SENDER" 2>/dev/null || true
    [ -n "$PID" ] && kill "$PID" 2>/dev/null || true
    stop_jack
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
    [ -n "${KEEP:-}" ] || rm -rf "$WORK"
}
trap cleanup EXIT
HERE=$(dirname "$0")
. "$HERE/lib.sh"
start_xvfb

A=$WORK/app
mkdir -p "$A/programm"
cp "$APPBUILD/vl2" "$APPBUILD/demovl.mp3" "$A/"
RAW=$A/out.raw
sox -n -r 44100 -c 1 -b 16 "$A/silence.wav" trim 0 60
tone() { echo $((300 + 150 * $1)); }
for k in $(seq 10); do
    sox -n -r 44100 -c 1 -b 16 "$A/slot$k.wav" synth 1.5 sine "$(tone "$k")" vol 0.5
    printf '%s;100;slot %s\r\n' "$A/slot$k.wav" "$k"
done >"$A/programm/flood.tp1"
for r in 1 2 3 4 5; do
    printf 'Silent %s;;%s;0;50;80;15;15;15;15;15;15;15;15;15;0;\r\n' "$r" "$A/silence.wav"
done >"$A/programm/flood.vl1"
printf 'posprog;0;0\r\ncurrentprog;flood\r\nusb;0\r\n' >"$A/vl2.ini"
PORT=$(free_port)
printf 'oscport;%s\r\n' "$PORT" >"$A/vl2local.ini"
printf 'velmora.next;note;1;36\r\nslot9;note;1;50\r\n' >"$A/vl2midi.ini"

# A server name of this run's own: other JACK servers are not ours.
export JACK_DEFAULT_SERVER="vl2flood-$$"
export JACK_NO_AUDIO_RESERVATION=1
start_jack

onsets() { python3 "$HERE/tones.py" "$RAW" "$@"; }

start_vl2 "$A" "$WORK/vl2.log" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$RAW"
wait_log "vl2: OSC: listening on 127.0.0.1"
sleep 0.5
oscsend localhost "$PORT" /vl2/velmora/play
sleep 0.5

# 1. NXT flood, a click inside it.
python3 - "$PORT" "$WORK/started" >"$WORK/sent" <<'PY' &
import socket, struct, sys, time
port = int(sys.argv[1])
def pad(b): return b + b"\0" * (4 - len(b) % 4)
nxt = pad(b"/vl2/velmora/next") + pad(b",")
cue = pad(b"/vl2/slot") + pad(b",i") + struct.pack(">i", 9)
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
open(sys.argv[2], "w").close()
sent, end = 0, time.monotonic() + 4
while time.monotonic() < end:
    for _ in range(200):
        s.sendto(nxt, ("127.0.0.1", port))
    sent += 200
time.sleep(0.5)
s.sendto(cue, ("127.0.0.1", port))
print(sent)
PY
SENDER=$!
for _ in $(seq 100); do [ -e "$WORK/started" ] && break; sleep 0.05; done
sleep 1
mark=$(rec_size)
xdotool mousemove --window "$WIN" 364 554 click 1 # slot 10
wait "$SENDER"
SENDER=
sleep 2.5
read -r t10 t9 < <(onsets "$mark" "$(tone 10)" "$(tone 9)")
[ "$t10" != - ] || fail "the click on slot 10 was never heard"
[ "$t9" != - ] || fail "the cue after the flood (slot 9) was never heard"
awk "BEGIN {exit !($t10 < $t9)}" || fail "the click sounded at $t10 s, after the cue that followed the flood ($t9 s)"
wait_log "vl2: remote: a burst: .* merged into it" 50
[ "$(grep -c 'vl2: remote: a burst' "$WORK/vl2.log")" = 1 ] || fail "the burst was said more than once"
kill -0 "$PID" || fail "vl2 ended"
echo "ok: $(cat "$WORK/sent") NXT in 4 s: the click sounded at $t10 s, the cue after the flood at $t9 s; $(grep -o 'a burst: .*' "$WORK/vl2.log")"
oscsend localhost "$PORT" /vl2/stopall
sleep 2

# 2. Nine cues among 100,000 packets for no address of ours.
bursts=$(grep -c 'vl2: remote: a burst' "$WORK/vl2.log" || true)
mark=$(rec_size)
python3 - "$PORT" <<'PY'
import socket, struct, sys
port = int(sys.argv[1])
def pad(b): return b + b"\0" * (4 - len(b) % 4)
junk = pad(b"/vl2/nothing") + pad(b",")
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
for i in range(100000):
    if i % 11111 == 5555 and i // 11111 < 9:
        s.sendto(pad(b"/vl2/slot") + pad(b",i") + struct.pack(">i", i // 11111 + 1), ("127.0.0.1", port))
    else:
        s.sendto(junk, ("127.0.0.1", port))
PY
sleep 3
read -r -a heard < <(onsets "$mark" $(for k in $(seq 9); do tone "$k"; done))
n=0
for t in "${heard[@]}"; do [ "$t" != - ] && n=$((n + 1)); done
grep -q 'more messages ignored, not shown one by one' "$WORK/vl2.log" ||
    fail "the count of ignored messages was not said after the flood"
lost=0
if [ "$n" -lt 9 ]; then
    wait_log "OSC datagrams lost before they were read" 30
    lost=$(grep -o '[0-9]* OSC datagrams lost' "$WORK/vl2.log" | tail -n 1 | cut -d' ' -f1)
    [ "$lost" -ge $((9 - n)) ] || fail "$((9 - n)) cues not heard, and only $lost datagrams said lost"
fi
[ "$(grep -c 'vl2: remote: a burst' "$WORK/vl2.log")" -le $((bursts + 1)) ] || fail "one burst said more than once"
echo "ok: $n of 9 cues heard among 100,000 packets (onsets ${heard[*]}), $lost datagrams said lost"
oscsend localhost "$PORT" /vl2/stopall
sleep 2

# 3. A MIDI flood.
grep -q 'vl2: MIDI: JACK port vl2:vl2 open' "$WORK/vl2.log" || fail "no JACK port: $(grep MIDI "$WORK/vl2.log")"
mark=$(rec_size)
(JACKNOTE_GAP_US=1000 "$JACKNOTE" vl2:vl2 "2000*90 24 64" && sleep 0.5 && "$JACKNOTE" vl2:vl2 "90 32 64") &
SENDER=$!
sleep 0.8
xdotool mousemove --window "$WIN" 364 554 click 1 # slot 10
wait "$SENDER" || fail "the pad could not send"
SENDER=
sleep 2
read -r t10 t9 < <(onsets "$mark" "$(tone 10)" "$(tone 9)")
[ "$t10" != - ] || fail "the click on slot 10 during the MIDI flood was never heard"
[ "$t9" != - ] || fail "the note after the MIDI flood (slot 9) was never heard"
awk "BEGIN {exit !($t10 < $t9)}" || fail "the click sounded at $t10 s, after the note that followed the MIDI flood ($t9 s)"
echo "ok: 2,000 MIDI notes at 1,000 a second: the click sounded at $t10 s, the note after them at $t9 s"
sleep 1.5

# 4. JACK restarted under the player.
stop_jack
wait_log "vl2: MIDI: JACK: the server went away" 50
start_jack
wait_log "vl2: MIDI: JACK port vl2:vl2 open again" 100
jack_lsp | grep -qx 'vl2:vl2' || fail "no port vl2:vl2 on the new server: $(jack_lsp | tr '\n' ' ')"
mark=$(rec_size)
"$JACKNOTE" vl2:vl2 "90 32 64" || fail "the pad could not send to the new server"
sleep 1
read -r t9 < <(onsets "$mark" "$(tone 9)")
[ "$t9" != - ] || fail "the pad did not act after the JACK server came back"
echo "ok: JACK killed and started again: the port was made again and the pad sounds slot 9"
close_and_wait "$WIN" "$PID" || fail "vl2 exit code $?"
PID=
