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
