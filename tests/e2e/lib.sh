# Shared by the end-to-end scripts: an X server of their own, finding the
# player's window, and closing it as a window manager does.
# Callers set WORK (a scratch folder) before start_xvfb, and XCLOSE for
# close_and_wait.

fail() { echo "FAIL: $*" >&2; exit 1; }

# Starts Xvfb on a free display and exports DISPLAY; sets XVFB_PID.
# The screen is 1280x1024 unless SCREEN_SIZE says otherwise (as 1366x768).
start_xvfb() {
    exec 5>"$WORK/display"
    Xvfb -displayfd 5 -screen 0 "${SCREEN_SIZE:-1280x1024}x24" -nolisten tcp >/dev/null 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.1; done
    [ -s "$WORK/display" ] || fail "no X server"
    export DISPLAY=":$(cat "$WORK/display")"
    export QT_QPA_PLATFORM=xcb
}

# Waits until a visible window of the player exists and prints its id; stops
# early when the process given ends. (The error box has no title of its own,
# so windows are found by their class.)
wait_window() {
    local pid=${1:-} id
    for _ in $(seq 200); do
        id=$(xdotool search --onlyvisible --class '^Velmora$' 2>/dev/null | head -n 1 || true)
        [ -n "$id" ] && { echo "$id"; return 0; }
        [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null && return 1
        sleep 0.1
    done
    return 1
}

# Starts the player: start_vl2 FOLDER LOG [VAR=value ...] runs ./vl2 in
# FOLDER with those variables, output to LOG, and waits for its first window.
# VL2_WRAP, when set, is a command vl2 runs under (prlimit, setpriv);
# VL2_FROM, when set, is the working folder it starts from instead of FOLDER.
# Sets PID and WIN; fails when no window comes. Xvfb now and then refuses a
# new client for a moment right after others went; a player that never
# reached the display is started again.
start_vl2() {
    local dir=$1 log=$2
    shift 2
    for _ in 1 2 3; do
        # shellcheck disable=SC2086 # VL2_WRAP is a command and its options
        (cd "${VL2_FROM:-$dir}" && exec env "$@" ${VL2_WRAP:-} "$dir/vl2") >"$log" 2>&1 &
        PID=$!
        WIN=$(wait_window "$PID") && return 0
        kill "$PID" 2>/dev/null || true
        wait "$PID" 2>/dev/null || true
        grep -q 'could not connect to display' "$log" || break
    done
    cat "$log" >&2
    fail "no window from vl2 in $dir"
}

# Closes the window the way a window manager does. A close that arrives while
# the window is still being set up can be dropped, so it is sent again, as an
# operator would click again, until the program has ended. Returns its code.
close_and_wait() {
    local win=$1 pid=$2
    for _ in $(seq 20); do
        "$XCLOSE" "$win" 2>/dev/null || true
        for _ in $(seq 10); do
            kill -0 "$pid" 2>/dev/null || { wait "$pid"; return $?; }
            sleep 0.1
        done
    done
    fail "vl2 did not end"
}

# The windows of the player: the main window is 1000x800 (scaled down alike
# on a small screen), a message box is far smaller.
boxes() {
    local id w
    for id in $(xdotool search --onlyvisible --class '^Velmora$' 2>/dev/null); do
        w=$(xwininfo -id "$id" 2>/dev/null | awk '/Width:/ {print $2}')
        [ -n "$w" ] && [ "$w" -lt 700 ] && echo "$id"
    done
    return 0
}
main_window() {
    local id w
    for id in $(xdotool search --onlyvisible --class '^Velmora$' 2>/dev/null); do
        read -r w h < <(xwininfo -id "$id" 2>/dev/null | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w, h}')
        [ -n "$w" ] && [ "$w" -ge 500 ] && [ $((4 * w - 5 * h)) -ge -8 ] && [ $((4 * w - 5 * h)) -le 8 ] &&
            { echo "$id"; return 0; }
    done
    return 1
}

# Presses a message box's OK button, at its lower right corner, with the
# mouse: a key sent to a window that is not focused can go astray.
press_ok() {
    local X Y WIDTH HEIGHT WINDOW SCREEN
    eval "$(xdotool getwindowgeometry --shell "$1" 2>/dev/null)" || return 0
    xdotool mousemove $((X + WIDTH - 45)) $((Y + HEIGHT - 22)) click 1 2>/dev/null || true
}

# Waits for a message box of the player PID and answers it; fails when none
# comes.
answer_box() {
    local what=$1 id
    for _ in $(seq 100); do
        id=$(boxes | head -n 1)
        if [ -n "$id" ]; then
            press_ok "$id"
            sleep 0.5
            return 0
        fi
        kill -0 "$PID" 2>/dev/null || fail "vl2 ended instead of showing $what"
        sleep 0.1
    done
    fail "no message $what"
}

# Closes the main window and answers every message until the player PID has
# ended; the count of messages goes to MESSAGES, the exit code to CODE.
close_through_messages() {
    MESSAGES=0
    local win id
    win=$(main_window) || fail "no main window to close"
    "$XCLOSE" "$win" 2>/dev/null || true
    for tick in $(seq 300); do
        if ! kill -0 "$PID" 2>/dev/null; then
            CODE=0
            wait "$PID" || CODE=$?
            PID=
            return 0
        fi
        id=$(boxes | head -n 1)
        if [ -n "$id" ]; then
            MESSAGES=$((MESSAGES + 1))
            press_ok "$id"
            sleep 0.5
        elif [ $((tick % 10)) = 0 ]; then
            # A close that arrived while the window was busy can be dropped:
            # send it again every second.
            win=$(main_window) && "$XCLOSE" "$win" 2>/dev/null || true
        fi
        sleep 0.1
    done
    fail "vl2 did not end"
}

# Fails when a temporary of the player's saves is left under the folder.
no_temporaries() {
    local left
    left=$(find "$1" -name '.velmora-save-??????' -newer "$WORK/display" || true)
    [ -z "$left" ] || fail "temporaries left: $left"
}

# The recorded output: SDL's disk driver writes float stereo at 44100 Hz to
# the file in RAW (set by the caller), 352800 bytes a second.
rec_size() { stat -c %s "$RAW"; }

# Root mean square of what was recorded from byte offset $1 on.
rms_from() {
    python3 - "$RAW" "$1" <<'PY'
import math, struct, sys
with open(sys.argv[1], 'rb') as f:
    f.seek(int(sys.argv[2]) // 8 * 8)
    data = f.read()
n = len(data) // 4
vals = struct.unpack('<%df' % n, data[:n * 4]) if n else ()
print('%.5f' % (math.sqrt(sum(v * v for v in vals) / n) if n else 0.0))
PY
}

# Longest silence, in ms, recorded from byte offset $1 on, counted in 10 ms
# blocks whose root mean square is under 0.001.
longest_silence_from() {
    python3 - "$RAW" "$1" <<'PY'
import math, struct, sys
with open(sys.argv[1], 'rb') as f:
    f.seek(int(sys.argv[2]) // 8 * 8)
    data = f.read()
block = 441 * 2  # 10 ms of stereo samples
n = len(data) // 4 // block * block
vals = struct.unpack('<%df' % n, data[:n * 4]) if n else ()
run = best = 0
for i in range(0, n, block):
    b = vals[i:i + block]
    if math.sqrt(sum(v * v for v in b) / block) < 0.001:
        run += 10
        best = max(best, run)
    else:
        run = 0
print(best)
PY
}

# The level of the next $1 seconds of output: waits (up to 20 s more on a
# busy machine) until that much has been recorded, so that silence is never
# read from a file that did not grow.
level_next() {
    local mark want
    mark=$(rec_size)
    want=$(awk "BEGIN {print int($1 * 352800)}")
    sleep "$1"
    for _ in $(seq 200); do
        [ $(($(rec_size) - mark)) -ge "$want" ] && break
        sleep 0.1
    done
    [ $(($(rec_size) - mark)) -ge "$want" ] || fail "the recorded output stopped growing"
    rms_from "$mark"
}

# Starts xev as another application's window at $1 (a geometry), output to
# $WORK/xev.log; sets XEV_PID and XEV (its window id).
start_xev() {
    xev -geometry "$1" >"$WORK/xev.log" 2>&1 &
    XEV_PID=$!
    XEV=
    for _ in $(seq 100); do
        XEV=$(xdotool search --onlyvisible --name '^Event Tester$' 2>/dev/null | head -n 1 || true)
        [ -n "$XEV" ] && return 0
        sleep 0.1
    done
    fail "no xev window"
}

# How many presses of the key with keysym $1 (e.g. 0x31) xev has seen.
xev_presses() { grep -A2 '^KeyPress' "$WORK/xev.log" | grep -c "keysym $1," || true; }

# start_bus DIR: a session bus of its own, listening in DIR, that starts no
# services (a call to one that is not running fails at once). Sets BUS (its
# address) and BUS_PID; its log is DIR/bus.log.
start_bus() {
    cat >"$1/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
    dbus-daemon --config-file="$1/bus.conf" --nofork --print-address=3 3>"$1/bus.address" \
        >"$1/bus.log" 2>&1 &
    BUS_PID=$!
    for _ in $(seq 100); do [ -s "$1/bus.address" ] && break; sleep 0.1; done
    BUS=$(head -n 1 "$1/bus.address")
    [ -n "$BUS" ] || fail "no session bus"
}

# expect_level WHAT EXPECT: after a second, the next 0.6 s of the recorded
# output is "sound" (rms over 0.02) or "silence" (under 0.001); says so,
# under the caller's STEP.
expect_level() {
    local what=$1 expect=$2 level
    sleep 1
    level=$(level_next 0.6)
    if [ "$expect" = sound ]; then
        awk "BEGIN {exit !($level > 0.02)}" || fail "$STEP: no sound after $what (rms $level)"
    else
        awk "BEGIN {exit !($level < 0.001)}" || fail "$STEP: sound after $what (rms $level)"
    fi
    echo "  $what: $expect ($level)"
}

# start_pulse SINK...: a PulseAudio server of the test's own, its socket in
# a private runtime folder under $WORK, with a null sink of each name (the
# first the default). Sets PA_PID; the caller's clean-up ends it.
start_pulse() {
    export XDG_RUNTIME_DIR=$WORK/run HOME=$WORK/home
    mkdir -p "$XDG_RUNTIME_DIR" "$HOME"
    chmod 700 "$XDG_RUNTIME_DIR"
    {
        echo "load-module module-native-protocol-unix"
        for s in "$@"; do
            echo "load-module module-null-sink sink_name=$s sink_properties=device.description=$s"
        done
        echo "set-default-sink $1"
    } >"$WORK/server.pa"
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
        -F "$WORK/server.pa" --log-target=file:"$WORK/pulse.log" &
    PA_PID=$!
    for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
    pactl info >/dev/null 2>&1 || { cat "$WORK/pulse.log" >&2; fail "no sound server"; }
}

# record SINK [NAME]: records the sink's monitor as 16-bit stereo at 44100 Hz
# into $WORK/NAME.raw (NAME: the sink's unless given); the recorder's id goes
# to RECS, for the caller's clean-up. A recorder whose sink vanished may be
# moved to another sink by the server, so a sink that comes back is recorded
# under a new name.
RECS=()
record() {
    parec -d "$1.monitor" --latency-msec=20 --format=s16le --rate=44100 --channels=2 --raw \
        >"$WORK/${2:-$1}.raw" &
    RECS+=($!)
}

# The size of a sink's recording (record), and the root mean square (0..1)
# of sink $1's recording from byte $2 on.
size_of() { stat -c %s "$WORK/$1.raw" 2>/dev/null || echo 0; }
rms_of() {
    python3 - "$WORK/$1.raw" "$2" <<'PY'
import math, struct, sys
with open(sys.argv[1], 'rb') as f:
    f.seek(int(sys.argv[2]) // 4 * 4)
    data = f.read()
n = len(data) // 2
vals = struct.unpack('<%dh' % n, data[:n * 2]) if n else ()
print('%.5f' % (math.sqrt(sum(v * v for v in vals) / n) / 32768 if n else 0.0))
PY
}

# A UDP port on 127.0.0.1 that nothing holds now.
free_port() {
    python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# wait_log REGEX [TRIES]: waits (TRIES tenths of a second, 100 unless given)
# until vl2's standard error, $WORK/vl2.log, holds a line matching REGEX.
wait_log() {
    for _ in $(seq "${2:-100}"); do grep -q "$1" "$WORK/vl2.log" && return 0; sleep 0.1; done
    cat "$WORK/vl2.log" >&2
    fail "the log never said: $1"
}

# start_jack: a JACK server on the dummy driver, named JACK_DEFAULT_SERVER
# (the caller's own, so that other servers are not touched), logged to
# $WORK/jackd.log; sets JACK_PID. stop_jack ends it (also from a clean-up).
JACK_PID=
start_jack() {
    jackd -n "$JACK_DEFAULT_SERVER" --no-realtime -d dummy -r 48000 -p 256 >>"$WORK/jackd.log" 2>&1 &
    JACK_PID=$!
    for _ in $(seq 100); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
    jack_lsp >/dev/null 2>&1 || { cat "$WORK/jackd.log" >&2; fail "the JACK server did not start"; }
}
stop_jack() {
    if [ -n "$JACK_PID" ]; then
        kill "$JACK_PID" 2>/dev/null || true
        wait "$JACK_PID" 2>/dev/null || true
        JACK_PID=
    fi
}
