#!/usr/bin/env bash
# Every press of a live hotkey acts, whichever window has the focus: the
# player's own, then another application's (xev). In each: F1, then 1 four
# times (slot 1 on, off, on, off), then P, A, A, S (the Velmora deck plays,
# pauses, resumes, stops), then F1 again, after which the keys do nothing in
# vl2 and reach the focused application. Each step is checked on the
# recorded output. Last, a held digit (the server auto-repeats it) starts its
# slot once and the slot keeps sounding.
set -euo pipefail
APPBUILD=$1 XCLOSE=$2
WORK=$(mktemp -d /tmp/vl2keysfocus.XXXXXX)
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

ROUND=
# press KEY EXPECT: presses KEY, waits for what it started or stopped to be
# heard (a second covers the output's buffering), then measures the next
# 0.6 s: EXPECT is "sound" or "silence".
press() {
    local key=$1 expect=$2 level
    xdotool key "$key"
    sleep 1
    level=$(level_next 0.6)
    if [ "$expect" = sound ]; then
        awk "BEGIN {exit !($level > 0.02)}" || fail "$ROUND: no sound after $key (rms $level)"
    else
        awk "BEGIN {exit !($level < 0.001)}" || fail "$ROUND: still sounding after $key (rms $level)"
    fi
    echo "  $key: $expect ($level)"
}

round() {
    ROUND=$1
    xdotool windowfocus --sync "$2"
    sleep 0.5
    echo "$ROUND:"
    xdotool key F1
    sleep 1 # the keys are grabbed or let go
    press 1 sound
    press 1 silence
    press 1 sound
    press 1 silence
    press p sound
    press a silence
    press a sound
    press s silence
    local ones ps
    ones=$(xev_presses 0x31) ps=$(xev_presses 0x70)
    xdotool key F1
    sleep 1 # the keys are grabbed or let go
    press 1 silence
    press p silence
    if [ "$2" = "$XEV" ]; then
        [ "$(xev_presses 0x31)" -gt "$ones" ] || fail "$ROUND: 1 did not reach xev after the second F1"
        [ "$(xev_presses 0x70)" -gt "$ps" ] || fail "$ROUND: p did not reach xev after the second F1"
    fi
}

round "vl2 focused" "$WIN"
round "xev focused" "$XEV"

# A held digit: the server repeats the key while it is down; slot 1 starts
# once and plays on, without a gap, until well after the key went up.
for FOCUS in vl2 xev; do
    if [ "$FOCUS" = vl2 ]; then xdotool windowfocus --sync "$WIN"; else xdotool windowfocus --sync "$XEV"; fi
    sleep 0.5
    xdotool key F1
    sleep 1 # the keys are grabbed or let go
    xdotool keydown 1
    sleep 0.3
    mark=$(rec_size)
    sleep 1.2
    xdotool keyup 1
    sleep 1
    gap=$(longest_silence_from "$mark")
    level=$(rms_from "$mark")
    awk "BEGIN {exit !($level > 0.02)}" || fail "held 1 ($FOCUS focused): slot 1 not sounding (rms $level)"
    [ "$gap" -lt 30 ] || fail "held 1 ($FOCUS focused): the slot went silent for $gap ms while held"
    echo "held 1 ($FOCUS focused): sounds (rms $level), longest silence $gap ms"
    press 1 silence
    xdotool key F1
    sleep 1 # the keys are grabbed or let go
done

close_and_wait "$WIN" "$PID" || fail "vl2 exit code $?"
PID=
