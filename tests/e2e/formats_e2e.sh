#!/usr/bin/env bash
# Slots of the real vl2 holding the files a user has that are not MP3 or WAV
# of two channels: an M4A (AAC), a WMA and a 5.1 WAV, fired by their hotkeys
# after F1 and measured in the recorded output; and a short jingle in slot 4
# that runs out by itself and plays again at the next press. Each slot plays its own tone;
# the 5.1 file holds a tone in its centre channel, which must sound on both
# sides at -3 dB, and one in its LFE channel, which must not sound at all.
# Then another program is opened through the menu and its slots are fired.
set -euo pipefail
APPBUILD=$1 XCLOSE=$2
WORK=$(mktemp -d /tmp/vl2formats.XXXXXX)
XVFB_PID= PID=
cleanup() {
    [ -n "$PID" ] && kill "$PID" 2>/dev/null || true
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT
. "$(dirname "$0")/lib.sh"

A=$WORK/app
mkdir -p "$A/programm" "$WORK/m"
cp "$APPBUILD/vl2" "$APPBUILD/demovl.mp3" "$A/"
sox -n -r 48000 -c 2 -b 16 "$WORK/t1.wav" synth 20 sine 440 vol 0.5
sox -n -r 44100 -c 2 -b 16 "$WORK/t2.wav" synth 20 sine 880 vol 0.5
ffmpeg -v error -i "$WORK/t1.wav" -c:a aac -b:a 160k "$WORK/m/tone.m4a"
ffmpeg -v error -i "$WORK/t2.wav" -c:a wmav2 -b:a 160k "$WORK/m/tone.wma"
# Slot 4: a tone of one second, to run out by itself.
sox -n -r 44100 -c 2 -b 16 "$WORK/m/short.wav" synth 1 sine 660 vol 0.5
# FL FR FC LFE BL BR: silence but for the centre (1320 Hz) and the LFE (60 Hz).
sox -n -r 44100 -c 6 -b 16 "$WORK/c.wav" synth 20 sine 1320 sine 60 remix 0 0 1 2 0 0 vol 0.5
ffmpeg -v error -i "$WORK/c.wav" -c:a pcm_s16le -channel_layout 5.1 "$WORK/m/film.wav"
printf 'posprog;0;0\r\ncurrentprog;show\r\nusb;0\r\n' >"$A/vl2.ini"
python3 - "$A/programm" "$WORK/m" <<'PY'
import sys
d, m = sys.argv[1], sys.argv[2]
open(d + '/show.vl1', 'wb').write(b'demovl;00:01:16;demovl.mp3;0;50;50;15;15;15;15;15;15;15;15;15;0;76\r\n')
with open(d + '/show.tp1', 'wb') as f:
    for name in ('tone.m4a', 'tone.wma', 'film.wav'):
        f.write(('%s/%s;100;%s\r\n' % (m, name, name)).encode())
    f.write(('%s/short.wav;100;short\r\n' % m).encode())
    for i in range(5, 11):
        f.write(b'/nowhere/j%d.wav;100;jingle %d\r\n' % (i, i))
PY

start_xvfb
RAW=$A/out.raw
start_vl2 "$A" "$WORK/vl2.log" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$RAW"
size() { stat -c %s "$RAW"; }

# Amplitude of a tone of $2 Hz in each channel of the recorded float stereo
# from byte offset $1 on (one second of it): "left right".
tone_from() {
    python3 - "$RAW" "$1" "$2" <<'PY'
import math, struct, sys
path, start, hz = sys.argv[1], int(sys.argv[2]) // 8 * 8, float(sys.argv[3])
with open(path, 'rb') as f:
    f.seek(start)
    data = f.read(44100 * 8)
n = len(data) // 8
v = struct.unpack('<%df' % (2 * n), data[:8 * n])
out = []
for ch in (0, 1):
    re = im = 0.0
    for i in range(n):
        w = 2 * math.pi * hz * i / 44100
        re += v[2 * i + ch] * math.cos(w)
        im += v[2 * i + ch] * math.sin(w)
    out.append(2 * math.hypot(re, im) / n if n else 0.0)
print('%.4f %.4f' % tuple(out))
PY
}
near() { awk "BEGIN {d = $1 - $2; exit !(d < 0.05 && d > -0.05)}"; }

xdotool key F1
sleep 0.3
for slot in 1:440:tone.m4a 2:880:tone.wma; do
    IFS=: read -r key hz name <<<"$slot"
    xdotool key "$key"
    sleep 0.6
    mark=$(size)
    sleep 1.5
    read -r l r <<<"$(tone_from "$mark" "$hz")"
    near "$l" 0.5 && near "$r" 0.5 || fail "slot $key ($name) did not play its $hz Hz tone at 0.5 (left $l, right $r)"
    echo "ok: slot $key plays $name: $hz Hz at $l / $r"
    xdotool key "$key"
    sleep 0.5
done

xdotool key 3
sleep 0.6
mark=$(size)
sleep 1.5
read -r l r <<<"$(tone_from "$mark" 1320)"
near "$l" 0.3536 && near "$r" 0.3536 || fail "the 5.1 centre is not on both sides at -3 dB (left $l, right $r)"
read -r fl fr <<<"$(tone_from "$mark" 60)"
awk "BEGIN {exit !($fl < 0.01 && $fr < 0.01)}" || fail "the 5.1 LFE sounds (left $fl, right $fr)"
echo "ok: slot 3 plays the 5.1 WAV: centre $l / $r, LFE $fl / $fr"
xdotool key 3

# A jingle that runs out by itself is seen to end (the slot's end-of-track
# watch wakes when a slot starts, sleeps while none plays): the next press
# starts it again rather than stopping a slot that is over.
xdotool key 4
sleep 2.5
xdotool key 4
sleep 0.2
mark=$(size)
sleep 1.2
read -r l r <<<"$(tone_from "$mark" 660)"
awk "BEGIN {exit !($l > 0.2 && $r > 0.2)}" || fail "slot 4 did not sound again after it ran out (left $l, right $r)"
echo "ok: slot 4 ran out, and the next press played it again: $l / $r"

# With nothing playing the 30 ms display tick rests; a click wakes it. The
# Velmora deck's remaining time (Label18) must count down after PLAY.
sleep 1.5
time_label() {
    import -display "$DISPLAY" -window "$WIN" -crop 112x28+548+54 +repage rgb:- 2>/dev/null | md5sum
}
before=$(time_label)
xdotool mousemove --window "$WIN" 768 431 click 1 # the Velmora PLAY
sleep 1.6
after=$(time_label)
sleep 1.1
later=$(time_label)
[ "$before" != "$after" ] && [ "$after" != "$later" ] ||
    fail "the Velmora time label did not count down after PLAY from a resting display"
echo "ok: the display tick woke at PLAY: the remaining time counts down"

# OPEN PROGRAMM through the menu: the next program's slots (opened while its
# other lists load) sound at their keys, each its own tone, in its own slot.
sox -n -r 44100 -c 2 -b 16 "$WORK/m/encore1.wav" synth 20 sine 550 vol 0.5
sox -n -r 44100 -c 2 -b 16 "$WORK/m/encore2.wav" synth 20 sine 770 vol 0.5
: >"$A/programm/encore.pvl"
printf '%s/encore1.wav;100;encore one\r\n%s/encore2.wav;100;encore two\r\n' "$WORK/m" "$WORK/m" \
    >"$A/programm/encore.tp1"
xdotool mousemove --window "$WIN" 45 15 click 1  # MAIN MENU
sleep 0.4
xdotool mousemove --window "$WIN" 72 53 click 1  # OPEN PROGRAMM: "encore" comes first
sleep 0.4
xdotool mousemove --window "$WIN" 417 438 click 1 # OPEN PROGRAMM in the panel
sleep 0.6
for slot in 1:550 2:770; do
    IFS=: read -r key hz <<<"$slot"
    xdotool key "$key"
    sleep 0.4
    mark=$(size)
    sleep 1.2
    read -r l r <<<"$(tone_from "$mark" "$hz")"
    near "$l" 0.5 && near "$r" 0.5 || fail "after OPEN PROGRAMM slot $key did not play its $hz Hz tone (left $l, right $r)"
    xdotool key "$key"
    sleep 0.4
done
echo "ok: after OPEN PROGRAMM the new program's slots play their own files"

close_and_wait "$WIN" "$PID" || fail "vl2 exit code $?"
PID=
