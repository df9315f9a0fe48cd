#!/usr/bin/env bash
# The hotkeys through a desktop's global shortcuts portal: the real vl2 under
# Xvfb in a "Wayland" session (XDG_SESSION_TYPE=wayland), on a session bus of
# the test's own where tests/e2e/fakeportal.py plays the desktop's portal.
# Another application (xev) holds the focus throughout.
#  1. For each way a real desktop binds (KDE 5.27 from CreateSession,
#     Plasma 6.4 without the list, GNOME with it): the app id registered, a
#     session with F1 alone, and while the keys are off the portal holds F1
#     only. F1 opens a second session with the thirteen keys, slot1 starts
#     and stops slot 1 (in the recorded output), and F1 again closes that
#     session. A key held as KDE reports it (repeated Activated) is one
#     press. An Activated signal sent by another client on the bus is
#     ignored, and the digit keys are not grabbed on X11 as well. When the
#     desktop closes the sessions, vl2 says so once and goes on with the X11
#     grabs.
#  2. A partial binding: vl2 names the refused shortcuts on standard error
#     and in a message, and the rest work; a shortcut given later is taken.
#  3. Routes that cannot start (no session bus, no GlobalShortcuts, the
#     session refused, the binding cancelled, nothing bound): said once, and
#     the X11 keys work.
set -euo pipefail
APPBUILD=$1 XCLOSE=$2
HERE=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d /tmp/vl2portal.XXXXXX)
XVFB_PID= XEV_PID= PID= BUS_PID= PORTAL_PID=
cleanup() {
    [ -n "$PID" ] && kill "$PID" 2>/dev/null || true
    [ -n "$PORTAL_PID" ] && kill "$PORTAL_PID" 2>/dev/null || true
    [ -n "$BUS_PID" ] && kill "$BUS_PID" 2>/dev/null || true
    [ -n "$XEV_PID" ] && kill "$XEV_PID" 2>/dev/null || true
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT
. "$HERE/lib.sh"
start_xvfb

A=$WORK/app
mkdir -p "$A"
cp "$APPBUILD/vl2" "$APPBUILD/demovl.mp3" "$A/"
RAW=$A/out.raw

# A session bus of the test's own. It starts no services: only the fake
# portal answers on it, never a real one.
start_bus "$WORK"

# start_portal [OPTION...]: the fake portal, its calls logged to CALLS. It
# runs on Debian's own python3, the one python3-dbus and python3-gi are for
# (another python3 may come first in PATH).
CALLS=$WORK/calls.log
start_portal() {
    rm -f "$WORK/portal.ready"
    : >"$CALLS"
    DBUS_SESSION_BUS_ADDRESS=$BUS /usr/bin/python3 "$HERE/fakeportal.py" "$CALLS" "$WORK/portal.ready" "$@" \
        >"$WORK/portal.log" 2>&1 &
    PORTAL_PID=$!
    for _ in $(seq 100); do [ -s "$WORK/portal.ready" ] && return 0; sleep 0.1; done
    cat "$WORK/portal.log" >&2
    fail "the fake portal did not start"
}
stop_portal() {
    kill "$PORTAL_PID" 2>/dev/null || true
    wait "$PORTAL_PID" 2>/dev/null || true
    PORTAL_PID=
}
# portal METHOD [ID]: the test's controls of the fake portal.
portal() {
    dbus-send --bus="$BUS" --print-reply --dest=org.freedesktop.portal.Desktop /org/velmora/test \
        "org.velmora.test.FakePortal.$1" ${2:+"string:$2"} >/dev/null
}

# wait_said TEXT: waits until vl2's standard error holds TEXT.
wait_said() {
    for _ in $(seq 150); do
        grep -qF "$1" "$WORK/vl2.log" && return 0
        kill -0 "$PID" 2>/dev/null || break
        sleep 0.1
    done
    cat "$WORK/vl2.log" >&2
    fail "$STEP: vl2 did not say \"$1\""
}
# once TEXT: vl2 said TEXT exactly once.
once() {
    local n
    n=$(grep -cF "$1" "$WORK/vl2.log" || true)
    [ "$n" = 1 ] || { cat "$WORK/vl2.log" >&2; fail "$STEP: \"$1\" said $n times"; }
}

# activate ID EXPECT: the desktop reports the shortcut; EXPECT "sound" or
# "silence" in the recorded output.
activate() {
    portal Activate "$1"
    expect_level "activated $1" "$2"
}
# press KEY EXPECT: the key pressed on X11 while xev has the focus.
press() {
    xdotool windowfocus --sync "$XEV"
    xdotool key "$1"
    expect_level "key $1" "$2"
}

start_player() {
    start_vl2 "$A" "$WORK/vl2.log" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$RAW" \
        XDG_SESSION_TYPE=wayland DBUS_SESSION_BUS_ADDRESS="$1"
}
stop_player() {
    close_and_wait "$WIN" "$PID" || fail "$STEP: vl2 exit code $?"
    PID=
}

start_xev 200x200+1050+10
BOUND="the hotkeys use the desktop's global shortcuts portal"
FAILED="the desktop's global shortcuts portal cannot be used"

# wait_count TEXT N: waits until vl2 has said TEXT N times.
wait_count() {
    for _ in $(seq 150); do
        [ "$(grep -cF "$1" "$WORK/vl2.log" || true)" -ge "$2" ] && return 0
        kill -0 "$PID" 2>/dev/null || break
        sleep 0.1
    done
    cat "$WORK/vl2.log" >&2
    fail "$STEP: vl2 did not say \"$1\" $2 times"
}
# taken EXPECT: the shortcuts the portal holds in open sessions, taken from
# every other application.
taken() {
    local got
    for _ in $(seq 50); do
        got=$(dbus-send --bus="$BUS" --print-reply=literal --dest=org.freedesktop.portal.Desktop /org/velmora/test \
            org.velmora.test.FakePortal.Taken | tr -d ' ')
        [ "$got" = "$1" ] && return 0
        sleep 0.1
    done
    fail "$STEP: the portal holds \"$got\", not \"$1\""
}
KEYS_BOUND="the desktop bound the hotkeys"
ALL="f1,slot1,slot10,slot2,slot3,slot4,slot5,slot6,slot7,slot8,slot9,velmora-pause,velmora-play,velmora-stop"

# Each way a real desktop binds: F1 alone while the keys are off, so the
# digits and P, A, S reach other applications; the thirteen bound when F1
# switches them on and let go when it switches them off.
for flavour in kde5 plasma64 gnome; do
STEP="$flavour: the portal binds F1, and the other keys while they are on"
echo "$STEP:"
start_portal --flavour "$flavour"
start_player "$BUS"
wait_said "$BOUND"
python3 - "$CALLS" "$flavour" <<'PY' || fail "$STEP: the calls to the portal"
import json, sys
calls = [json.loads(line) for line in open(sys.argv[1])]
flavour = sys.argv[2]
names = [c["call"] for c in calls]
want = ["Register", "Get", "CreateSession", "BindShortcuts"] + (["ListShortcuts"] if flavour == "plasma64" else [])
assert names == want, names
assert calls[0]["app_id"] == "org.velmora.vl2", calls[0]
assert calls[1]["interface"] == "org.freedesktop.portal.GlobalShortcuts", calls[1]
create = calls[2]["options"]
assert create.get("handle_token") and create.get("session_handle_token"), create
assert [(s[0], s[1]["preferred_trigger"]) for s in create["shortcuts"]] == [("f1", "F1")], create
bind = calls[3]
assert bind["session"].endswith("/" + create["session_handle_token"]), bind["session"]
assert bind["parent_window"].startswith("x11:"), bind["parent_window"]
assert bind["options"].get("handle_token"), bind["options"]
assert [(s[0], s[1].get("preferred_trigger")) for s in bind["shortcuts"]] == [("f1", "F1")], bind["shortcuts"]
assert all(s[1].get("description") for s in bind["shortcuts"]), bind["shortcuts"]
print("  calls: Register, Get version, CreateSession and BindShortcuts with F1 alone" +
      (", ListShortcuts" if len(want) > 4 else ""))
PY
once "$BOUND"
taken f1
xdotool windowfocus --sync "$XEV"
sleep 0.3
activate f1 silence
wait_count "$KEYS_BOUND" 1
taken "$ALL"
python3 - "$CALLS" <<'PY' || fail "$STEP: the keys' session"
import json, sys
calls = [json.loads(line) for line in open(sys.argv[1])]
creates = [c for c in calls if c["call"] == "CreateSession"]
binds = [c for c in calls if c["call"] == "BindShortcuts"]
assert len(creates) == 2 and len(binds) == 2, [c["call"] for c in calls]
want = [("slot%d" % i, str(i % 10)) for i in range(1, 11)] + [
    ("velmora-play", "P"), ("velmora-pause", "A"), ("velmora-stop", "S")]
assert [(s[0], s[1]["preferred_trigger"]) for s in creates[1]["options"]["shortcuts"]] == want, creates[1]
assert [(s[0], s[1]["preferred_trigger"]) for s in binds[1]["shortcuts"]] == want, binds[1]
assert binds[1]["session"].endswith("/" + creates[1]["options"]["session_handle_token"]), binds[1]
PY
grep -F "$KEYS_BOUND" "$WORK/vl2.log" | grep -q refused && fail "$STEP: vl2 names a refusal"
activate slot1 sound
activate slot1 silence
# Off: the keys' session is closed and the digits are free again.
activate f1 silence
taken f1
grep -q '"Session.Close"' "$CALLS" || fail "$STEP: the keys' session was not closed"
# On again: a new session.
activate f1 silence
wait_count "$KEYS_BOUND" 2
taken "$ALL"
if [ "$flavour" = kde5 ]; then
    # A held key is one press: KDE repeats Activated every 40 ms until the
    # release. Slot 1 starts and goes on sounding. (Held 2.02 s, the key is
    # reported 36 times: a player that took each report as a press would
    # end with the slot stopped.)
    portal_hold() {
        dbus-send --bus="$BUS" --print-reply --dest=org.freedesktop.portal.Desktop /org/velmora/test \
            org.velmora.test.FakePortal.Hold "string:$1" "uint32:$2" >/dev/null
    }
    mark=$(rec_size)
    portal_hold slot1 2020
    sleep 2.2
    # From 0.2 s after the press (the output's start-up) the slot never
    # stopped.
    gap=$(longest_silence_from $((mark + 70560)))
    echo "  longest silence while slot1 was held: $gap ms"
    [ "$gap" -lt 30 ] || fail "$STEP: slot 1 stopped while its key was held ($gap ms of silence)"
    # Another client's Activated for the player's session is not obeyed:
    # slot 1 goes on sounding.
    expect_level "slot1 held for 2.02 s" sound
    session=$(python3 -c 'import json,sys; c=[json.loads(l) for l in open(sys.argv[1])]; print([x for x in c if x["call"] == "BindShortcuts"][-1]["session"])' "$CALLS")
    /usr/bin/python3 - "$BUS" "$session" <<'PY' || fail "$STEP: the spoofed signal was not sent"
import sys
import dbus
bus = dbus.bus.BusConnection(sys.argv[1])
signal = dbus.lowlevel.SignalMessage("/org/freedesktop/portal/desktop",
                                     "org.freedesktop.portal.GlobalShortcuts", "Activated")
signal.append(dbus.ObjectPath(sys.argv[2]), "slot1", dbus.UInt64(1), dbus.Dictionary({}, signature="sv"),
              signature="osta{sv}")
bus.send_message(signal)
bus.flush()
PY
    expect_level "a spoofed slot1" sound
    # The digits are the desktop's: X11 does not grab them too.
    seen=$(xev_presses 0x31)
    press 1 sound
    [ "$(xev_presses 0x31)" -gt "$seen" ] || fail "$STEP: key 1 did not reach the focused window"
    activate slot1 silence
    # The desktop ends the sessions: said once, and the X11 grabs take over
    # with the keys still on.
    portal CloseSession
    wait_said "closed the shortcuts session"
    answer_box "about the closed session"
    press 1 sound
    press 1 silence
    once "$FAILED"
fi
stop_player
stop_portal
done

STEP="the portal refuses some shortcuts"
echo "$STEP:"
start_portal --unbound slot2,velmora-pause --nokey slot3
start_player "$BUS"
wait_said "$BOUND"
xdotool windowfocus --sync "$XEV"
portal Activate f1
wait_said "$KEYS_BOUND"
grep -F "$KEYS_BOUND" "$WORK/vl2.log" | grep -qF "2=(refused) 3=(no key)" ||
    fail "$STEP: vl2 did not name the refused shortcuts: $(cat "$WORK/vl2.log")"
answer_box "naming the refused shortcuts"
activate slot1 sound
activate slot1 silence
portal Give slot2
wait_said "the desktop changed the hotkeys"
grep -F "the desktop changed the hotkeys" "$WORK/vl2.log" | grep -qF " 2=2 " ||
    fail "$STEP: vl2 did not take the shortcut given later: $(cat "$WORK/vl2.log")"
echo "  slot2 given later"
stop_player
stop_portal

# Routes that cannot start: vl2 says so once (standard error and a message)
# and the X11 keys work.
for mode in no-bus no-shortcuts refuse-session cancel-bind bind-none; do
    STEP="$mode"
    echo "$STEP:"
    if [ "$mode" = no-bus ]; then
        start_player "unix:path=$WORK/no-such-bus"
    else
        start_portal --mode "$mode"
        start_player "$BUS"
    fi
    wait_said "$FAILED"
    answer_box "saying that the portal cannot be used"
    press F1 silence
    press 1 sound
    press 1 silence
    once "$FAILED"
    [ -z "$(boxes)" ] || fail "$STEP: more than one message"
    grep -F "$FAILED" "$WORK/vl2.log" | sed 's/^/  /'
    stop_player
    [ -n "$PORTAL_PID" ] && stop_portal
done
