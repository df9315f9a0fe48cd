#!/usr/bin/env bash
# A sound server that stops answering during a show: PulseAudio, started for
# this test alone with null sinks whose monitors are recorded, is stopped
# with SIGSTOP for 10 s while the operator clicks.
#  1. A slot plays on the show's device (ShowA).
#  2. The server stopped: TEST PRE-LISTEN and the system default as the
#     show's device are clicked; the window answers at once (the panel says
#     it waits for the sound server, in amber) and a click on CLOSE closes
#     the panel, all while the server stays stopped.
#  3. The server goes on (SIGCONT): the pre-listen's TEST tone is heard on
#     PhonesB and the show plays on on the default device (HouseC).
set -euo pipefail
APPBUILD=$1 XCLOSE=$2
WORK=$(mktemp -d /tmp/vl2hang.XXXXXX)
XVFB_PID= PID= PA_PID=
cleanup() {
    [ -n "$PA_PID" ] && kill -CONT "$PA_PID" 2>/dev/null || true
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
# Waits (10 s at most) until sink $1's recording from byte $2 on is loud.
heard_after() {
    for _ in $(seq 20); do
        sleep 0.5
        awk "BEGIN {exit !($(rms_of "$1" "$2") > 0.02)}" && return 0
    done
    return 1
}
# Whether the panel's message (x 220..780, y 502..572 of the window) is
# written in amber.
message_amber() {
    import -window "$WIN" -crop 560x70+220+502 "$WORK/message.png" 2>/dev/null || return 1
    python3 - "$WORK/message.png" <<'PY'
import subprocess, sys
txt = subprocess.run(['convert', sys.argv[1], 'txt:-'], capture_output=True, text=True).stdout
hits = 0
for line in txt.splitlines()[1:]:
    r, g, b = (int(float(v)) for v in line.split('(')[1].split(')')[0].split(',')[:3])
    hits += abs(r - 0xff) < 40 and abs(g - 0xb0) < 40 and abs(b - 0x20) < 40
sys.exit(0 if hits >= 30 else 1)
PY
}
# A crop of the panel's middle, to tell whether the panel is shown.
panel_shot() { import -window "$WIN" -crop 200x40+300+300 "$WORK/$1.png" 2>/dev/null; }

A=$WORK/app
mkdir -p "$A/programm"
cp "$APPBUILD/vl2" "$APPBUILD/demovl.mp3" "$A/"
sox -n -r 44100 -c 2 -b 16 "$A/tone.wav" synth 120 sine 500 vol 0.5
printf 'posprog;0;0\r\ncurrentprog;dev\r\nusb;0\r\n' >"$A/vl2.ini"
printf '%s;100;tone\r\n' "$A/tone.wav" >"$A/programm/dev.tp1"
printf 'showdevice;ShowA\r\nlistendevice;PhonesB\r\n' >"$A/vl2local.ini"
click_at() { xdotool mousemove --window "$WIN" "$1" "$2" click 1; sleep 0.3; }

# 1. The show plays.
start_vl2 "$A" "$WORK/vl2.log" SDL_AUDIODRIVER=pulseaudio XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" HOME="$HOME"
sleep 1.5
click_at 364 140 # slot 1
heard_after ShowA "$(size_of ShowA)" || fail "the slot is not heard on ShowA"
click_at 45 15   # MAIN MENU
click_at 72 404  # AUDIO
panel_shot open
echo "ok: the slot plays on ShowA; the AUDIO panel is open"

# 2. The server stops answering; the operator clicks.
kill -STOP "$PA_PID"
stopped=$(date +%s)
sleep 0.5
click_at 645 403 # TEST PRE-LISTEN
amber=no
for _ in $(seq 20); do message_amber && { amber=yes; break; }; sleep 0.1; done
[ "$amber" = yes ] || fail "the window did not answer TEST PRE-LISTEN while the server hung"
click_at 355 184 # "(system default)", the show list's first row: the show is to move to HouseC
click_at 645 609 # CLOSE
panel_shot closed
cmp -s "$WORK/open.png" "$WORK/closed.png" && fail "CLOSE was not answered while the server hung"
kill -0 "$PID" || fail "vl2 ended"
echo "ok: server stopped: TEST PRE-LISTEN said it waits (amber) and CLOSE closed the panel at once"
sleep $((10 - ($(date +%s) - stopped)))

# 3. The server goes on.
house=$(size_of HouseC) phones=$(size_of PhonesB)
kill -CONT "$PA_PID"
heard_after PhonesB "$phones" || fail "the TEST tone never reached PhonesB after the server came back"
kill -0 "$PID" || fail "vl2 ended"
heard_after HouseC "$house" || fail "the show did not go on on the device chosen while the server hung (HouseC)"
grep -q 'showdevice;$' <(tr -d '\r' <"$A/vl2local.ini") || fail "the choice was not kept: $(cat "$A/vl2local.ini")"
echo "ok: server back: the TEST tone sounds on PhonesB and the show goes on on HouseC, the device chosen meanwhile"
close_and_wait "$WIN" "$PID" || fail "vl2 exit code $?"
PID=
