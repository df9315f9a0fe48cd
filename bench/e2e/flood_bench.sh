#!/usr/bin/env bash
# Click to sound of the real vl2 under Xvfb with SDL's disk driver, quiet
# and during floods: a click on slot 10 (a tone of its own) and the tone's
# first 20 ms block in the recorded output, measured from the size the
# recording had at the click (onsets to 2 ms). The disk driver writes ahead
# of the clock, so a figure is the click's time within the output stream,
# not a latency on its own: compare the floods' figures with the quiet one.
#  - quiet: no message comes;
#  - OSC flood: /vl2/velmora/next as fast as the loopback carries;
#  - MIDI flood: a mapped VELMORA NEXT note at 1,000 messages a second
#    (a JACK server of this run's own, dummy driver).
# And OSC time tags: two bundles for slot 9 and slot 10, tagged 300 ms
# apart half a second ahead; the figure is the time between their tones in
# the output, on the wall clock (the server hands each over within a
# millisecond of its tag; a slot then sounds from the next output period,
# 11.6 ms at 512 frames).
# Five clicks each; the median and the worst are printed as FIGURE lines
# (99999: not heard within 1.2 s of the click).
# Usage: flood_bench.sh APPDIR JACKNOTE
set -euo pipefail
APPBUILD=$1 JACKNOTE=${2:-}
WORK=$(mktemp -d /tmp/vl2floodb.XXXXXX)
XVFB_PID= PID= SENDER=
cleanup() {
    [ -n "$SENDER" ] && kill "$SENDER" 2>/dev/null || true
    [ -n "$PID" ] && kill -9 "$PID" 2>/dev/null || true
    stop_jack
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT
HERE=$(dirname "$0")/../../tests/e2e
. "$HERE/lib.sh"
start_xvfb
figure() { printf 'FIGURE\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4"; printf '  %-62s %9s %s  %s\n' "$1" "$2" "$3" "$4"; }

A=$WORK/app
mkdir -p "$A/programm"
cp "$APPBUILD/vl2" "$APPBUILD/demovl.mp3" "$A/"
RAW=$A/out.raw
sox -n -r 44100 -c 1 -b 16 "$A/silence.wav" trim 0 60
sox -n -r 44100 -c 1 -b 16 "$A/tone.wav" synth 0.5 sine 1800 vol 0.5
sox -n -r 44100 -c 1 -b 16 "$A/tone9.wav" synth 0.5 sine 1650 vol 0.5
for k in $(seq 8); do printf '%s;100;slot %s\r\n' "$A/silence.wav" "$k"; done >"$A/programm/b.tp1"
printf '%s;100;tone 9\r\n' "$A/tone9.wav" >>"$A/programm/b.tp1"
printf '%s;100;tone\r\n' "$A/tone.wav" >>"$A/programm/b.tp1"
for r in 1 2 3 4 5; do
    printf 'Silent %s;;%s;0;50;80;15;15;15;15;15;15;15;15;15;0;\r\n' "$r" "$A/silence.wav"
done >"$A/programm/b.vl1"
printf 'posprog;0;0\r\ncurrentprog;b\r\nusb;0\r\n' >"$A/vl2.ini"
PORT=$(free_port)
printf 'oscport;%s\r\n' "$PORT" >"$A/vl2local.ini"
printf 'velmora.next;note;1;36\r\n' >"$A/vl2midi.ini"

export JACK_DEFAULT_SERVER="vl2bench-$$"
export JACK_NO_AUDIO_RESERVATION=1
[ -n "$JACKNOTE" ] && command -v jackd >/dev/null && start_jack
echo "  JACK: $(jack_lsp 2>&1 | head -n 1)"

start_vl2 "$A" "$WORK/vl2.log" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$RAW"
sleep 1
oscsend localhost "$PORT" /vl2/velmora/play

# Five clicks; prints the click-to-sound times in ms, one a line.
clicks() {
    local mark t
    for _ in 1 2 3 4 5; do
        sleep 0.7
        # From 0.2 s before the click: the driver's lead shows as less than 200.
        mark=$(($(rec_size) - 70560))
        xdotool mousemove --window "$WIN" 364 554 click 1
        sleep 1.2
        t=$(TONES_HOP_MS=2 python3 "$HERE/tones.py" "$RAW" "$mark" 1800)
        [ "$t" = - ] && echo 99999 || awk "BEGIN {print int($t * 1000 + 0.5) - 200}"
    done
}
summary() { sort -n | awk '{v[NR] = $1} END {print v[3], v[NR]}'; }

read -r med worst < <(clicks | summary)
figure "click to sound, quiet (median of 5)" "$med" "ms" "baseline"
figure "click to sound, quiet (worst of 5)" "$worst" "ms" ""

python3 - "$PORT" <<'PY' &
import socket, sys
port = int(sys.argv[1])
def pad(b): return b + b"\0" * (4 - len(b) % 4)
nxt = pad(b"/vl2/velmora/next") + pad(b",")
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
while True:
    try:
        s.sendto(nxt, ("127.0.0.1", port))
    except OSError:
        pass
PY
SENDER=$!
sleep 1
read -r med worst < <(clicks | summary)
kill "$SENDER" 2>/dev/null || true; wait "$SENDER" 2>/dev/null || true; SENDER=
figure "click to sound, OSC NXT flood (median of 5)" "$med" "ms" "quiet + < 50"
figure "click to sound, OSC NXT flood (worst of 5)" "$worst" "ms" "quiet + < 50"

if [ -n "$JACK_PID" ] && grep -q 'JACK port vl2:vl2 open' "$WORK/vl2.log"; then
    JACKNOTE_GAP_US=1000 "$JACKNOTE" vl2:vl2 "9000*90 24 64" >/dev/null 2>&1 &
    SENDER=$!
    sleep 1
    read -r med worst < <(clicks | summary)
    kill "$SENDER" 2>/dev/null || true; wait "$SENDER" 2>/dev/null || true; SENDER=
    figure "click to sound, MIDI NXT flood 1000/s (median of 5)" "$med" "ms" "quiet + < 50"
    figure "click to sound, MIDI NXT flood 1000/s (worst of 5)" "$worst" "ms" "quiet + < 50"
fi
# Time tags, five pairs. The disk driver's stream does not keep the wall
# clock's pace exactly: the spacing read from it is scaled by the pace
# measured over the same time.
pace_from=$(rec_size) pace_at=$(date +%s.%N)
for _ in 1 2 3 4 5; do
    sleep 1
    mark=$(rec_size)
    python3 - "$PORT" <<'PY'
import socket, struct, sys, time
port = int(sys.argv[1])
def pad(b): return b + b"\0" * (4 - len(b) % 4)
def tag(t):
    s = int(t) + 2208988800
    return struct.pack(">II", s, int((t - int(t)) * 2**32))
def bundle(t, slot):
    m = pad(b"/vl2/slot") + pad(b",i") + struct.pack(">i", slot)
    return b"#bundle\0" + tag(t) + struct.pack(">i", len(m)) + m
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
at = time.time() + 0.5
s.sendto(bundle(at + 0.3, 10), ("127.0.0.1", port))
s.sendto(bundle(at, 9), ("127.0.0.1", port))
PY
    sleep 1.5
    read -r t9 t10 < <(TONES_HOP_MS=1 python3 "$HERE/tones.py" "$RAW" "$mark" 1650 1800)
    [ "$t9" = - ] || [ "$t10" = - ] && echo 99999 || awk "BEGIN {print ($t10 - $t9) * 1000}"
done >"$WORK/spacings"
pace=$(awk -v b="$(($(rec_size) - pace_from))" -v t0="$pace_at" -v t1="$(date +%s.%N)" \
    'BEGIN {printf "%.4f", b / 352800 / (t1 - t0)}')
echo "  the disk driver's pace: $pace x the wall clock"
awk -v p="$pace" '{printf "%d\n", $1 / p + 0.5}' "$WORK/spacings" | sort -n |
    awk '{v[NR] = $1} END {print v[1], v[3], v[NR]}' >"$WORK/tags"
read -r least med most <"$WORK/tags"
figure "OSC time tags 300 ms apart: between the tones (median of 5)" "$med" "ms" "300 +- 12"
figure "OSC time tags 300 ms apart: least and most of 5" "$least-$most" "ms" ""
grep 'a burst\|MIDI' "$WORK/vl2.log" | sed 's/^/  /' || true
