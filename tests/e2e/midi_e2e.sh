#!/usr/bin/env bash
# MIDI to the real vl2 under Xvfb through a real MIDI system: a JACK server
# of this test's own (the dummy driver, a private server name) and a pad
# that sends notes and controllers (tests/e2e/jacknote.c) into vl2's port.
#  1. No MIDI system: the player says so once and plays on.
#  2. With JACK: vl2 opens the port vl2:vl2. In the REMOTE panel, LEARN,
#     SLOT 1 and a note learn the pad; STOP ALL and a pedal (CC 64) learn
#     the pedal; vl2midi.ini holds both rows.
#  3. LEARN off: the pad sounds slot 1 in the recorded output, the pedal
#     silences it; SysEx and a message cut short do nothing.
#  4. The next start reads the mapping again.
# (The ALSA sequencer needs /dev/snd/seq, which a machine without sound
# hardware or the snd-seq module lacks; the unit tests check what the
# player says then.)
set -euo pipefail
APPBUILD=$1 XCLOSE=$2 SHOTS=$3 JACKNOTE=$4
mkdir -p "$SHOTS"
WORK=$(mktemp -d /tmp/vl2midi.XXXXXX)
XVFB_PID= PID=
cleanup() {
    [ -n "$PID" ] && kill "$PID" 2>/dev/null || true
    stop_jack
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
    [ -n "${KEEP:-}" ] || rm -rf "$WORK"
}
trap cleanup EXIT
. "$(dirname "$0")/lib.sh"
start_xvfb

# A server name of this run's own: other JACK servers are not ours.
export JACK_DEFAULT_SERVER="vl2test-$$"
export JACK_NO_AUDIO_RESERVATION=1

A=$WORK/app
mkdir -p "$A"
cp "$APPBUILD/vl2" "$APPBUILD/demovl.mp3" "$A/"
RAW=$A/out.raw
# OSC on a port of its own: the test is about MIDI.
PORT=$(free_port)
printf 'oscport;%s\r\n' "$PORT" >"$A/vl2local.ini"
ENV=(SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$RAW")

loud() { awk "BEGIN {exit !($1 > 0.02)}"; }
quiet() { awk "BEGIN {exit !($1 < 0.001)}"; }
click_at() { xdotool mousemove --window "$WIN" "$1" "$2" click 1; sleep 0.3; }
open_remote() {
    click_at 45 15   # MAIN MENU
    click_at 72 443  # REMOTE, the last button
}
# Panel at (200, 60): LEARN (20, 618), CLOSE (400, 618), rows of 16 px from
# (20, 156).
learn() { click_at 310 698; }
close_panel() { click_at 690 698; }
action_row() { click_at 280 $((60 + 156 + $1 * 16 + 9)); }
pad() { "$JACKNOTE" vl2:vl2 "$@" || fail "the pad could not send: $*"; }

# 1. No MIDI system at all.
start_vl2 "$A" "$WORK/vl2.log" "${ENV[@]}"
wait_log "vl2: MIDI: no MIDI input: "
grep -q "JACK: no server runs" "$WORK/vl2.log" || fail "the missing JACK server was not said"
[ "$(grep -c 'MIDI: no MIDI input' "$WORK/vl2.log")" = 1 ] || fail "no MIDI input was said more than once"
click_at 364 140 # slot 1
level=$(level_next 1)
loud "$level" || fail "the player does not play without a MIDI system (rms $level)"
click_at 364 140
echo "ok: no MIDI system: said once ($(grep -o 'MIDI: no MIDI input.*' "$WORK/vl2.log")), the player plays"
close_and_wait "$WIN" "$PID" || fail "vl2 exit code $?"
PID=

# 2. A JACK server, the port, LEARN.
start_jack

start_vl2 "$A" "$WORK/vl2.log" "${ENV[@]}"
wait_log "vl2: MIDI: JACK port vl2:vl2 open"
jack_lsp | grep -qx 'vl2:vl2' || fail "no port vl2:vl2 on the JACK server: $(jack_lsp | tr '\n' ' ')"
echo "ok: the JACK port vl2:vl2 is open"

open_remote
learn
action_row 0 # SLOT 1
pad "90 24 64" "80 24 00"
action_row 20 # STOP ALL
pad "B9 40 7F" "B9 40 00"
for _ in $(seq 50); do grep -q 'stopall' "$A/vl2midi.ini" 2>/dev/null && break; sleep 0.1; done
import -window "$WIN" "$SHOTS/remote-panel.png" 2>/dev/null || true
rows=$(tr -d '\r' <"$A/vl2midi.ini" | tr '\n' ' ')
[ "$rows" = "slot1;note;1;36 stopall;cc;10;64 " ] || fail "vl2midi.ini after learning: $rows"
level=$(level_next 0.5)
quiet "$level" || fail "a pad pressed while learning acted (rms $level)"
learn # LEARN off
close_panel
echo "ok: learned NOTE 36 for SLOT 1 and CC 64 on channel 10 for STOP ALL: $rows"

# 3. The pad and the pedal at work.
pad "90 24 64" "90 24 00"
level=$(level_next 1)
loud "$level" || fail "the pad did not sound slot 1 (rms $level)"
pad "B9 40 7F"
sleep 0.3
after=$(level_next 0.5)
quiet "$after" || fail "the pedal did not silence slot 1 (rms $after)"
echo "ok: the pad sounds slot 1 (rms $level), the pedal stops all ($after)"
pad "F0 7E 7F 06 01 F7" "90 24" "B9 40 7F" "99 24 64"
level=$(level_next 1)
quiet "$level" || fail "SysEx, a cut message, a held pedal or another channel acted (rms $level)"
kill -0 "$PID" || fail "vl2 ended"
echo "ok: SysEx, a message cut short, a held pedal and a note on another channel do nothing"
close_and_wait "$WIN" "$PID" || fail "vl2 exit code $?"
PID=

# 4. The mapping at the next start.
start_vl2 "$A" "$WORK/vl2.log" "${ENV[@]}"
wait_log "vl2: MIDI: JACK port vl2:vl2 open"
sleep 0.5
pad "90 24 7F"
level=$(level_next 1)
loud "$level" || fail "the mapping was not there at the next start (rms $level)"
echo "ok: the next start plays slot 1 from the pad (rms $level)"
close_and_wait "$WIN" "$PID" || fail "vl2 exit code $?"
PID=
