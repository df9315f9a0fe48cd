#!/usr/bin/env bash
# The hotkeys on a real KDE Plasma Wayland session (kdedesktop.sh): vl2 runs
# as a native Wayland client and binds its keys through the desktop's global
# shortcuts portal; keys are pressed through kwin (wlkey), and another
# application's window (keylog) has the focus throughout.
#
#   kde_e2e.sh APPBUILD WLKEY KEYLOG [HOW...]
#
# vl2 is started once for each HOW, one after the other on the same desktop
# (which keeps the shortcuts of the runs before): "bare" (the default, twice)
# as from a shell, where the portal knows no app id for it, "launcher" as
# the desktop's menu starts it, in the systemd scope of its desktop file
# org.velmora.vl2.desktop, where the portal knows it as org.velmora.vl2,
# both as Wayland clients; or "xwayland", as from a shell with an X server
# beside Wayland and the platform left to vl2, which then runs on Xwayland.
# The first run:
#  - The keys off: 1 goes to the focused window, and vl2 plays nothing.
#  - F1 switches them on: 1 starts slot 1 (heard in the recorded output) and
#    does not reach the focused window; 1 again stops it.
#  - A held 2 (the desktop repeats its activation while it is down) starts
#    slot 2 once: it plays without a gap through the hold and after it, and
#    a press of 2 stops it.
#  - F1 switches the keys off: 1 is the focused window's again, also after a
#    second round of on and off; and F1 still switches them on.
#  - The title strip moves the window, through the compositor.
#  - SIGTERM ends vl2 cleanly.
# Every later run: the keys off, on, off (1 the focused window's again), on
# again (F1 still vl2's after the keys were let go) and off, each checked as
# above.
set -euo pipefail
APPBUILD=$1 WLKEY=$2 KEYLOG=$3
shift 3
RUNS=("$@")
[ ${#RUNS[@]} -gt 0 ] || RUNS=(bare bare)
HERE=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d /tmp/vl2kde.XXXXXX)
PID=
. "$HERE/lib.sh"
. "$HERE/kdedesktop.sh"
cleanup() {
    local code=$?
    [ -n "$PID" ] && kill "$PID" 2>/dev/null || true
    if [ "$code" != 0 ] && [ -s "$WORK/vl2.log" ]; then
        echo "vl2's standard error:" >&2
        tail -n 20 "$WORK/vl2.log" >&2
    fi
    kde_stop
    rm -rf "$WORK"
}
trap cleanup EXIT

# A run on Xwayland needs kwin to serve X11 clients too.
KDE_XWAYLAND=
for how in "${RUNS[@]}"; do [ "$how" = xwayland ] && KDE_XWAYLAND=1; done
kde_start "$WORK/desktop" "$WLKEY"
kde_keylog "$KEYLOG" "$WORK/keys.log"

A=$WORK/app
mkdir -p "$A"
mkdir -p "$A/programm"
cp "$APPBUILD/vl2" "$APPBUILD/demovl.mp3" "$A/"
RAW=$A/out.raw
# Slot 1 the demo, slot 2 a steady tone, where a gap shows.
sox -n -r 44100 -c 2 -b 16 "$A/tone.wav" synth 30 sine 440 vol 0.5
crlf() { printf '%s\r\n' "$@"; }
crlf 'posprog;0;0' 'currentprog;show' 'usb;0' >"$A/vl2.ini"
crlf 'demovl;00:01:16;demovl.mp3;0;50;50;15;15;15;15;15;15;15;15;15;0;76' >"$A/programm/show.vl1"
crlf 'demovl.mp3;100;demovl' "$A/tone.wav;100;tone" >"$A/programm/show.tp1"
BOUND="the hotkeys use the desktop's global shortcuts portal"
FAILED="the desktop's global shortcuts portal cannot be used"

# The app id the portal knew for each session the desktop's backend opened.
app_ids() { sed -n 's/.*app_id: *"\(.*\)"$/[\1]/p' "$KDE_DIR/portal-kde.log"; }

# start_player HOW: starts vl2 (HOW as above) and waits until it has bound
# its keys; the focus then goes back to keylog (vl2's window took it when it
# came).
start_player() {
    local how=$1 scope= ids expect
    HOW=$how
    local platform=(QT_QPA_PLATFORM=wayland)
    case $how in
    bare) ;;
    xwayland) platform=(-u QT_QPA_PLATFORM DISPLAY="$KDE_X_DISPLAY" XDG_SESSION_TYPE=wayland);;
    launcher)
        kde_scope org.velmora.vl2 || { echo "SKIP: vl2 cannot be started as the desktop's launcher does"; exit 77; }
        scope=$KDE_SCOPE;;
    *) fail "no such way to start vl2: $how";;
    esac
    ids=$(app_ids | wc -l)
    : >"$WORK/vl2.log"
    (
        [ -z "$scope" ] || echo "$BASHPID" >"$scope/cgroup.procs"
        cd "$A" && exec env "${platform[@]}" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$RAW" ./vl2
    ) >"$WORK/vl2.log" 2>&1 &
    PID=$!
    kde_wait_window "$PID"
    if [ "$how" = xwayland ]; then
        # Left to choose, with an X server beside Wayland, vl2 is an X11 client.
        DISPLAY=$KDE_X_DISPLAY xwininfo -root -tree | grep -q '("vl2" "Velmora")' ||
            fail "vl2 did not open its window on Xwayland"
        echo "  vl2's window is an X11 client of Xwayland"
    fi
    for _ in $(seq 150); do
        grep -qF -e "$BOUND" -e "$FAILED" "$WORK/vl2.log" && break
        kill -0 "$PID" 2>/dev/null || break
        sleep 0.1
    done
    grep -qF "$BOUND" "$WORK/vl2.log" || fail "vl2 did not bind its keys through the portal"
    grep -F "$BOUND" "$WORK/vl2.log" | sed 's/^/  /'
    ! grep -F "$BOUND" "$WORK/vl2.log" | grep -q refused || fail "the desktop refused keys of vl2"
    # The portal knew vl2 as it was started: by the launcher's app id, or
    # by none.
    expect="[]"
    [ "$how" = launcher ] && expect="[org.velmora.vl2]"
    app_ids | tail -n +$((ids + 1)) | sed 's/^/  the portal opened a session for app id /'
    [ -n "$(app_ids | tail -n +$((ids + 1)))" ] || fail "the portal's backend logged no session of vl2"
    ! app_ids | tail -n +$((ids + 1)) | grep -qvxF "$expect" || fail "the portal did not know vl2 as $expect"
    kde_focus "$KEYLOG_PID"
    sleep 0.5
}
# SIGTERM ends vl2 as a desktop's logout does: it saves and exits with 0.
stop_player() {
    local code=0
    kill -TERM "$PID"
    for _ in $(seq 100); do kill -0 "$PID" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$PID" 2>/dev/null && fail "vl2 did not end on SIGTERM"
    wait "$PID" || code=$?
    PID=
    [ "$code" = 0 ] || fail "vl2 exit code $code"
    ! grep -qF "$FAILED" "$WORK/vl2.log" || fail "vl2 lost the portal"
    # KDE's groups of shortcuts are cleared only when the run before was
    # started another way and left its own: F1's at the start, the other
    # keys' at the first F1.
    local repairs
    repairs=$(grep -c "^vl2: KDE keeps" "$WORK/vl2.log" || true)
    if [ -n "$LAST" ] && [ "$LAST" != "$HOW" ]; then
        [ "$repairs" = 2 ] || fail "$HOW after $LAST: vl2 cleared KDE's stale shortcuts $repairs times, not 2"
        grep "^vl2: KDE keeps" "$WORK/vl2.log" | sed 's/^/  /'
    else
        [ "$repairs" = 0 ] || fail "$HOW: vl2 cleared KDE's shortcuts, with none left by another way of starting"
    fi
    LAST=$HOW
}
LAST=

# key KEY EXPECT [focused]: KEY tapped; EXPECT "sound" or "silence" in the
# recorded output; "focused" when the focused window is to get the key, as
# it must not otherwise.
key() {
    local got
    got=$(kde_tap "$1")
    if [ "${3:-}" = focused ]; then
        [ "$got" = "$1" ] || fail "$STEP: $1 did not reach the focused window"
    else
        [ -z "$got" ] || fail "$STEP: $1 reached the focused window"
    fi
    expect_level "key $1" "$2"
}
# The keys are switched with F1: vl2 binds or lets go of the other keys.
switch() {
    local got
    got=$(kde_tap F1)
    [ -z "$got" ] || fail "$STEP: F1 reached the focused window"
    sleep 1
}

# The keys off, on, off, on and off again, from a run's start.
round_trip() {
    STEP="$1: the keys off"
    echo "$STEP:"
    key 1 silence focused
    STEP="$1: F1 switches the keys on"
    echo "$STEP:"
    switch
    key 1 sound
    key 1 silence
    STEP="$1: F1 switches the keys off"
    echo "$STEP:"
    switch
    key 1 silence focused
    STEP="$1: F1 switches them on again"
    echo "$STEP:"
    switch
    key 1 sound
    key 1 silence
    switch
    key 1 silence focused
}

STEP="vl2 started (${RUNS[0]})"
echo "$STEP:"
start_player "${RUNS[0]}"

# The desktop matches the window to its launcher: a Wayland window by its
# app id, an X11 one by its class (the launcher's StartupWMClass).
if [ "${RUNS[0]}" = xwayland ]; then
    class=$(kde_js "var all = workspace.clientList();
for (var i = 0; i < all.length; ++i)
    if (all[i].pid == $PID) return all[i].resourceClass;
return 'none';")
    [ "$class" = velmora ] || fail "vl2's X11 window has the class \"$class\", not Velmora"
    grep -qx 'StartupWMClass=Velmora' "$HERE/../../dist/org.velmora.vl2.desktop.in" ||
        fail "the launcher names another window class"
    echo "  the window's class: $class (the launcher's StartupWMClass)"
else
    appid=$(kde_js "var all = workspace.clientList();
for (var i = 0; i < all.length; ++i)
    if (all[i].pid == $PID) return all[i].desktopFileName;
return 'none';")
    [ "$appid" = org.velmora.vl2 ] || fail "vl2's window has the app id \"$appid\", not org.velmora.vl2"
    echo "  the window's app id: $appid"
fi

STEP="the keys off"
echo "$STEP:"
key 1 silence focused

STEP="F1 switches the keys on"
echo "$STEP:"
switch
key 1 sound
key 1 silence

STEP="2 held"
echo "$STEP:"
before=$(kde_keylog_presses | wc -l)
"$WLKEY" hold 2 2.2 &
HOLD=$!
sleep 0.3
mark=$(rec_size)
wait "$HOLD" || fail "$STEP: wlkey could not hold 2"
sleep 1
gap=$(longest_silence_from "$mark")
level=$(rms_from "$mark")
awk "BEGIN {exit !($level > 0.02)}" || fail "$STEP: slot 2 not sounding (rms $level)"
[ "$gap" -lt 30 ] || fail "$STEP: slot 2 went silent for $gap ms while 2 was held or after"
echo "  held 2: sounds (rms $level), longest silence $gap ms"
[ "$(kde_keylog_presses | wc -l)" = "$before" ] || fail "$STEP: 2 reached the focused window"
expect_level "the release of 2" sound
key 2 silence

STEP="F1 switches the keys off"
echo "$STEP:"
switch
key 1 silence focused

STEP="on and off again"
echo "$STEP:"
switch
switch
key 1 silence focused
switch
key 1 sound
key 1 silence

# The window has no frame of the desktop's: its title strip moves it, through
# the compositor (a Wayland client cannot place its own window).
STEP="the title strip moves the window"
echo "$STEP:"
where() {
    kde_js "var all = workspace.clientList();
for (var i = 0; i < all.length; ++i)
    if (all[i].pid == $PID) return all[i].frameGeometry.x + ' ' + all[i].frameGeometry.y;
return 'none';"
}
read -r x0 y0 <<<"$(where)"
[ -n "$y0" ] || fail "$STEP: no window of vl2"
"$WLKEY" drag $((x0 + 500)) $((y0 + 12)) $((x0 + 620)) $((y0 + 92)) || fail "$STEP: wlkey could not drag"
sleep 0.5
read -r x1 y1 <<<"$(where)"
[ "$((x1 - x0))" = 120 ] && [ "$((y1 - y0))" = 80 ] ||
    fail "$STEP: dragged by 120,80 from $x0,$y0, the window is at $x1,$y1"
echo "  moved from $x0,$y0 to $x1,$y1"
kde_focus "$KEYLOG_PID"
sleep 0.3

stop_player

# The desktop keeps the shortcuts of a program that ended, under names made
# of the app id it knew and the session's token: a later run, however it is
# started, gets its keys again.
for ((run = 1; run < ${#RUNS[@]}; run++)); do
    STEP="vl2 started again (run $((run + 1)), ${RUNS[run]})"
    echo "$STEP:"
    start_player "${RUNS[run]}"
    round_trip "run $((run + 1)), ${RUNS[run]}"
    stop_player
done
