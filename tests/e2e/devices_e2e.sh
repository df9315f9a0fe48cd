#!/usr/bin/env bash
# The show's output and the pre-listen on a real sound server: PulseAudio,
# started for this test alone, with null sinks whose monitors are recorded.
#  1. The show's device (ShowA) carries a slot; the pre-listen's (PhonesB)
#     and the default (HouseC) stay silent. TEST PRE-LISTEN sounds on PhonesB
#     only, TEST SHOW on ShowA only.
#  2. A chosen device missing at start: the default plays, the output lamp
#     turns amber; when the device is loaded, the sound moves to it by itself
#     while the slot plays on, and the lamp turns green.
#  3. The device vanishes mid-show: the player goes on, the lamp turns red;
#     when it is back, so is the sound.
#  4. The choice lives in vl2local.ini; vl2.ini never holds it.
set -euo pipefail
APPBUILD=$1 XCLOSE=$2 SHOTS=$3
mkdir -p "$SHOTS"
WORK=$(mktemp -d /tmp/vl2dev.XXXXXX)
XVFB_PID= PID= PA_PID=
cleanup() {
    [ -n "$PID" ] && kill -9 "$PID" 2>/dev/null || true
    for r in "${RECS[@]}"; do kill "$r" 2>/dev/null || true; done
    [ -n "$PA_PID" ] && kill "$PA_PID" 2>/dev/null || true
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
    [ -n "${KEEP:-}" ] || rm -rf "$WORK"
}
trap cleanup EXIT
. "$(dirname "$0")/lib.sh"
start_xvfb

# A sound server of this test's own.
start_pulse HouseC ShowA PhonesB

for s in HouseC ShowA PhonesB; do record "$s"; done
# Marks every sink's recording, waits $1 seconds, and prints the level each
# got meanwhile as "HouseC ShowA PhonesB".
levels_next() {
    local a b c
    a=$(size_of HouseC) b=$(size_of ShowA) c=$(size_of PhonesB)
    sleep "$1"
    echo "$(rms_of HouseC "$a") $(rms_of ShowA "$b") $(rms_of PhonesB "$c")"
}
loud() { awk "BEGIN {exit !($1 > 0.02)}"; }
quiet() { awk "BEGIN {exit !($1 < 0.001)}"; }

# The share of the output lamp's pixels (title strip, right) near a colour.
lamp_is() {
    import -window "$WIN" -crop 160x20+772+5 "$WORK/lamp.png" 2>/dev/null
    python3 - "$WORK/lamp.png" "$1" <<'PY'
import subprocess, sys
want = {'green': (0x39, 0xff, 0x5a), 'amber': (0xff, 0xb0, 0x20), 'red': (0xff, 0x3b, 0x30)}[sys.argv[2]]
txt = subprocess.run(['convert', sys.argv[1], 'txt:-'], capture_output=True, text=True).stdout
hits = 0
for line in txt.splitlines()[1:]:
    rgb = line.split('(')[1].split(')')[0].split(',')[:3]
    r, g, b = (int(float(v)) for v in rgb)
    if abs(r - want[0]) < 40 and abs(g - want[1]) < 40 and abs(b - want[2]) < 40:
        hits += 1
sys.exit(0 if hits >= 15 else 1)
PY
}
wait_lamp() {
    for _ in $(seq 60); do lamp_is "$1" && return 0; sleep 0.25; done
    import -window "$WIN" "$SHOTS/devices-lamp-$1.png" 2>/dev/null || true
    fail "the output lamp did not turn $1"
}

A=$WORK/app
mkdir -p "$A/programm"
cp "$APPBUILD/vl2" "$APPBUILD/demovl.mp3" "$A/"
sox -n -r 44100 -c 2 -b 16 "$A/tone.wav" synth 120 sine 500 vol 0.5
sox -n -r 44100 -c 2 -b 16 "$HOME/Check.wav" synth 30 sine 700 vol 0.5
printf 'posprog;0;0\r\ncurrentprog;dev\r\nusb;0\r\n' >"$A/vl2.ini"
printf '%s;100;tone\r\n' "$A/tone.wav" >"$A/programm/dev.tp1"
printf 'showdevice;ShowA\r\nlistendevice;PhonesB\r\n' >"$A/vl2local.ini"
cp "$A/vl2local.ini" "$WORK/local.before"
ENV=(SDL_AUDIODRIVER=pulseaudio XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" HOME="$HOME")

slot1() { xdotool mousemove --window "$WIN" 364 140 click 1; }
click_at() { xdotool mousemove --window "$WIN" "$1" "$2" click 1; sleep 0.3; }
open_audio_panel() {
    click_at 45 15    # MAIN MENU
    click_at 72 404   # AUDIO, the last button of the menu
}

# 1. The show on ShowA, the pre-listen on PhonesB.
start_vl2 "$A" "$WORK/vl2.log" "${ENV[@]}"
sleep 1
wait_lamp green
slot1
read -r house show phones <<<"$(levels_next 1.5)"
loud "$show" || fail "the slot is not heard on the show's device (ShowA $show)"
quiet "$house" && quiet "$phones" || fail "the slot leaked: HouseC $house, PhonesB $phones"
echo "ok: the slot sounds on ShowA only ($show; HouseC $house, PhonesB $phones)"
slot1 # stop it
sleep 0.5
open_audio_panel
import -window "$WIN" "$SHOTS/audio-panel.png" 2>/dev/null || true
click_at 645 403  # TEST PRE-LISTEN
read -r house show phones <<<"$(levels_next 0.5)"
loud "$phones" || fail "the pre-listen tone is not heard on PhonesB ($phones)"
quiet "$show" && quiet "$house" || fail "the pre-listen reached the hall: ShowA $show, HouseC $house"
echo "ok: TEST PRE-LISTEN sounds on PhonesB only ($phones)"
sleep 0.5
click_at 355 403  # TEST SHOW
read -r house show phones <<<"$(levels_next 0.5)"
loud "$show" && quiet "$phones" && quiet "$house" ||
    fail "TEST SHOW: HouseC $house, ShowA $show, PhonesB $phones"
echo "ok: TEST SHOW sounds on ShowA only ($show)"
click_at 645 609  # CLOSE the panel

# The edit dialog's pre-listen of a file, as an operator checks a track.
click_at 40 14    # MAIN MENU
click_at 70 131   # EDIT CURRENT PROGRAMM
DLG=$(xdotool search --onlyvisible --name '^EDIT CURRENT PROGRAMM' 2>/dev/null | head -n 1 || true)
[ -n "$DLG" ] || fail "the edit dialog did not open"
eval "$(xdotool getwindowgeometry --shell "$DLG")" # X, Y of the dialog
sleep 0.5
xdotool mousemove $((X + 120)) $((Y + 274)) click 1 # the file, Check.wav
sleep 0.5
xdotool mousemove $((X + 386)) $((Y + 330)) click 1 # play
read -r house show phones <<<"$(levels_next 1)"
loud "$phones" || fail "the dialog's pre-listen is not heard on PhonesB ($phones)"
quiet "$show" && quiet "$house" || fail "the dialog's pre-listen reached the hall: ShowA $show, HouseC $house"
echo "ok: the edit dialog's pre-listen sounds on PhonesB only ($phones)"
xdotool mousemove $((X + 442)) $((Y + 330)) click 1 # pause
xdotool mousemove $((X + 641)) $((Y + 489)) click 1 # CLOSE
sleep 0.5
close_and_wait "$WIN" "$PID" || fail "vl2 exit code $?"
PID=
cmp -s "$A/vl2local.ini" "$WORK/local.before" || fail "vl2local.ini changed without a choice"
grep -qi device "$A/vl2.ini" && fail "vl2.ini holds a device"

# 2. The chosen device is missing at start.
printf 'showdevice;LateD\r\n' >"$A/vl2local.ini"
start_vl2 "$A" "$WORK/vl2.log" "${ENV[@]}"
sleep 1
wait_lamp amber
grep -q '"LateD" is missing' "$WORK/vl2.log" || fail "the missing device was not said"
slot1
read -r house show phones <<<"$(levels_next 1)"
loud "$house" || fail "the default device is silent while LateD is missing ($house)"
echo "ok: LateD missing: the default (HouseC) plays ($house), the lamp is amber"
pactl load-module module-null-sink sink_name=LateD sink_properties=device.description=LateD >"$WORK/late.module"
record LateD
wait_lamp green
mark=$(size_of LateD) markc=$(size_of HouseC)
sleep 1.5
late=$(rms_of LateD "$mark") house=$(rms_of HouseC "$markc")
loud "$late" || fail "LateD appeared but the sound did not move to it ($late)"
quiet "$house" || fail "the default still sounds after the move ($house)"
[ "$(grep -c 'is missing' "$WORK/vl2.log")" = 1 ] || fail "the missing device was said more than once"
echo "ok: LateD appeared: the playing slot moved to it ($late), HouseC silent, the lamp is green"

# 3. LateD vanishes mid-show and comes back.
pactl unload-module "$(cat "$WORK/late.module")"
wait_lamp red
kill -0 "$PID" || fail "vl2 ended when its device vanished"
read -r house show phones <<<"$(levels_next 1)"
quiet "$house" && quiet "$phones" || fail "the show's sound went to another device: HouseC $house, PhonesB $phones"
echo "ok: LateD vanished: vl2 goes on, the lamp is red, no other device takes the show"
pactl load-module module-null-sink sink_name=LateD sink_properties=device.description=LateD >"$WORK/late.module"
record LateD LateD2
wait_lamp green
# The sound server takes a moment to start a stream on a sink just made.
for _ in $(seq 10); do
    mark=$(size_of LateD2)
    sleep 1
    late=$(rms_of LateD2 "$mark")
    loud "$late" && break
done
loud "$late" || fail "LateD is back but the sound is not ($late)"
echo "ok: LateD back: the sound is back ($late) without a restart"
close_and_wait "$WIN" "$PID" || fail "vl2 exit code $?"
PID=
echo "PASS"
