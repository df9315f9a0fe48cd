#!/usr/bin/env bash
# Hotkeys another X client holds (xholdkey) are taken once it lets them go,
# each case on a fresh vl2:
#  1. 1 is held when F1 switches the keys on: vl2 says 1 is in use (a message
#     box, answered), and 1 does nothing. After the holder ends, vl2 takes 1
#     while the keys stay on: 1 starts slot 1 (heard in the recorded output).
#  2. F1 and 1 are held when vl2 starts: vl2 says so, and F1 and 1 do nothing
#     in vl2. After the holder ends, vl2 takes F1 on its own within a few
#     seconds: F1 then 1 starts slot 1.
# The focus stays with another client (xev).
set -euo pipefail
APPBUILD=$1 XCLOSE=$2 XHOLDKEY=$3
WORK=$(mktemp -d /tmp/vl2keysheld.XXXXXX)
XVFB_PID= XEV_PID= PID= HOLD_PID=
cleanup() {
    [ -n "$PID" ] && kill "$PID" 2>/dev/null || true
    [ -n "$HOLD_PID" ] && kill "$HOLD_PID" 2>/dev/null || true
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

# hold SECONDS KEY...: another client grabs the keys for that long.
hold() {
    local secs=$1
    shift
    "$XHOLDKEY" "$secs" "$@" >"$WORK/hold.log" 2>&1 &
    HOLD_PID=$!
    for _ in $(seq 100); do grep -q held "$WORK/hold.log" && return 0; sleep 0.1; done
    cat "$WORK/hold.log" >&2
    fail "xholdkey did not take $*"
}
release_hold() {
    wait "$HOLD_PID" || fail "xholdkey failed"
    HOLD_PID=
}

# Message boxes of vl2: every visible window of its class but the 1000x800
# main window.
boxes() {
    local id
    for id in $(xdotool search --onlyvisible --class '^Velmora$' 2>/dev/null || true); do
        xdotool getwindowgeometry "$id" 2>/dev/null | grep -q 'Geometry: 1000x800' || echo "$id"
    done
}

# Waits for a message box and answers it, again until it has gone (a close
# sent while the box is still being set up can be dropped). Prints how many
# rounds of closing it took: 0 when no box came.
answer_box() {
    local ids n=0 id
    for _ in $(seq 100); do
        ids=$(boxes)
        [ -n "$ids" ] && break
        sleep 0.1
    done
    for _ in $(seq 20); do
        ids=$(boxes)
        [ -z "$ids" ] && break
        for id in $ids; do "$XCLOSE" "$id" 2>/dev/null || true; done
        n=$((n + 1))
        sleep 0.5
    done
    [ -z "$(boxes)" ] || fail "a message box of vl2 did not close"
    echo "$n"
}

main_window() {
    local id
    for _ in $(seq 100); do
        for id in $(xdotool search --onlyvisible --class '^Velmora$' 2>/dev/null || true); do
            xdotool getwindowgeometry "$id" 2>/dev/null | grep -q 'Geometry: 1000x800' && { echo "$id"; return 0; }
        done
        sleep 0.1
    done
    return 1
}

# press KEY EXPECT: as in hotkeys_focus_e2e.sh, EXPECT "sound" or "silence".
press() {
    local key=$1 expect=$2 level
    xdotool key "$key"
    sleep 1
    level=$(level_next 0.6)
    if [ "$expect" = sound ]; then
        awk "BEGIN {exit !($level > 0.02)}" || fail "$STEP: no sound after $key (rms $level)"
    else
        awk "BEGIN {exit !($level < 0.001)}" || fail "$STEP: sound after $key (rms $level)"
    fi
    echo "  $key: $expect ($level)"
}

start_vl2 "$A" "$WORK/vl2.log" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$RAW"
start_xev 200x200+1050+10
xdotool windowfocus --sync "$XEV"
sleep 0.3
STEP="1 held while the keys are switched on"
echo "$STEP:"
hold 5 1
xdotool key F1
[ "$(answer_box)" -ge 1 ] || fail "$STEP: vl2 did not say that 1 is in use"
xdotool windowfocus --sync "$XEV"
sleep 0.3
press 1 silence
release_hold
sleep 4
STEP="after the holder of 1 ended"
echo "$STEP:"
xdotool windowfocus --sync "$XEV"
press 1 sound
press 1 silence

close_and_wait "$WIN" "$PID" || fail "vl2 exit code $?"
PID=

STEP="F1 and 1 held at start"
echo "$STEP:"
hold 6 F1 1
start_vl2 "$A" "$WORK/vl2.log" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$RAW"
[ "$(answer_box)" -ge 1 ] || fail "$STEP: vl2 did not say that F1 is in use"
WIN=$(main_window) || fail "no main window"
xdotool windowfocus --sync "$XEV"
sleep 0.3
press F1 silence
press 1 silence
release_hold
sleep 4 # vl2 tries again every few seconds
STEP="after the holder of F1 and 1 ended"
echo "$STEP:"
xdotool windowfocus --sync "$XEV"
press F1 silence
press 1 sound
press 1 silence

close_and_wait "$WIN" "$PID" || fail "vl2 exit code $?"
PID=
