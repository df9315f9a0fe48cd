#!/usr/bin/env bash
# Global hotkeys of the real vl2 under Xvfb, with another X window (xev)
# holding the focus: with the keys off, 1 reaches that window and vl2 stays
# silent; after F1, 1 starts slot 1 (the demo track) in the recorded output
# and the window no longer sees it; F1 again returns the key to the window.
# A name typed into the player's own field with the keys on reaches the
# field.
set -euo pipefail
APPBUILD=$1 XCLOSE=$2
WORK=$(mktemp -d /tmp/vl2keys.XXXXXX)
XVFB_PID= XEV_PID= PID=
cleanup() {
    [ -n "$PID" ] && kill "$PID" 2>/dev/null || true
    [ -n "$XEV_PID" ] && kill "$XEV_PID" 2>/dev/null || true
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT
. "$(dirname "$0")/lib.sh"
start_xvfb

A=$WORK/app
mkdir -p "$A"
cp "$APPBUILD/vl2" "$APPBUILD/demovl.mp3" "$A/"
RAW=$A/out.raw
start_vl2 "$A" "$WORK/vl2.log" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$RAW"

start_xev 200x200+1050+10
xdotool windowfocus --sync "$XEV"
sleep 0.5

presses_of_1() { grep -c 'keysym 0x31, 1)' "$WORK/xev.log" || true; }

# Keys off: 1 goes to xev; vl2 stays silent.
mark=$(rec_size)
xdotool key 1
sleep 1
[ "$(presses_of_1)" -ge 1 ] || fail "key 1 did not reach the focused window while the hotkeys were off"
quiet=$(rms_from "$mark")
awk "BEGIN {exit !($quiet < 0.001)}" || fail "vl2 sounded ($quiet) with the hotkeys off"

# F1, then 1: slot 1 plays; xev does not see the 1.
seen=$(presses_of_1)
xdotool key F1
sleep 0.3
mark=$(rec_size)
xdotool key 1
sleep 1.5
[ "$(presses_of_1)" -eq "$seen" ] || fail "key 1 reached the focused window while grabbed"
loud=$(rms_from "$mark")
awk "BEGIN {exit !($loud > 0.02)}" || fail "slot 1 did not sound after F1 and 1 (rms $loud)"
echo "ok: F1 and 1 start slot 1 (rms $loud), keys off gave rms $quiet"

# 1 again stops the slot; F1 again gives the key back to the window.
xdotool key 1
sleep 0.5
mark=$(rec_size)
sleep 0.5
stopped=$(rms_from "$mark")
awk "BEGIN {exit !($stopped < 0.001)}" || fail "slot 1 still sounds after a second 1 (rms $stopped)"
xdotool key F1
sleep 0.3
xdotool key 1
sleep 0.5
[ "$(presses_of_1)" -gt "$seen" ] || fail "key 1 did not return to the focused window after F1"
echo "ok: a second 1 stops the slot, F1 gives the key back"

# Typing a name into the player's own field with the keys on: the text
# reaches the field (no slot starts, no letter is lost), F1 still switches,
# and the keys act again once the field is gone.
xdotool key F1
sleep 0.3
xdotool mousemove --window "$WIN" 45 15 click 1  # MAIN MENU
sleep 0.4
xdotool mousemove --window "$WIN" 72 92 click 1  # CREATE NEW PROGRAMM
sleep 0.4
xdotool mousemove --window "$WIN" 499 369 click 1 # the name field
sleep 0.3
mark=$(rec_size)
xdotool key ctrl+a BackSpace
xdotool type --delay 60 "fresh1 pas"
sleep 1
typed=$(rms_from "$mark")
awk "BEGIN {exit !($typed < 0.001)}" || fail "typing into the name field started a slot (rms $typed)"
xdotool mousemove --window "$WIN" 417 438 click 1 # CREATE PROGRAMM
sleep 1
[ -e "$A/programm/fresh1 pas.tp1" ] ||
    fail "typing \"fresh1 pas\" made no such program: $(ls "$A/programm")"
echo "ok: with the keys on, \"fresh1 pas\" typed into the name field made that program and started nothing"
mark=$(rec_size)
xdotool key 1
sleep 1.2
loud=$(rms_from "$mark")
awk "BEGIN {exit !($loud > 0.02)}" || fail "slot 1 did not sound after the field was left (rms $loud)"
xdotool key 1
echo "ok: the keys act again once the field is gone"

close_and_wait "$WIN" "$PID" || fail "vl2 exit code $?"
PID=
