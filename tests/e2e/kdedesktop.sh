# A real KDE Plasma Wayland session without a screen, for the end-to-end
# tests: a session bus of its own, kwin_wayland on a virtual output (it also
# serves org.kde.kglobalaccel), xdg-desktop-portal-kde and xdg-desktop-portal.
# Sourced by bash scripts:
#
#   . tests/e2e/kdedesktop.sh
#   trap 'kde_stop; ...' EXIT
#   kde_start DIR WLKEY   # DIR: an empty scratch folder; WLKEY: the wlkey program
#   ...                   # the session's variables are exported
#
# kde_start fails, saying what is missing, when a program of the session is
# not installed. Every process it starts (and every process those start) is
# ended by kde_stop; nothing is started through D-Bus activation: the bus
# knows no services, so a call to one that is not running fails at once.

KDE_DIR= KDE_BUS_PID= KDE_KWIN_PID= KDE_IMPL_PID= KDE_PORTAL_PID=
# The cgroups kde_scope made, deepest last: kde_stop removes them.
KDE_CGROUPS=() KDE_SCOPES=0 KDE_SCOPE=

# Fails with the message and the ends of the session's logs.
kde_fail() {
    local log
    for log in "$KDE_DIR"/*.log; do
        [ -s "$log" ] && { echo "--- ${log##*/}:"; tail -n 8 "$log"; }
    done >&2 2>/dev/null
    echo "FAIL: $*" >&2
    exit 1
}

# The program a D-Bus service file of the system starts.
kde_service_exec() {
    sed -n 's/^Exec=\([^ ]*\).*/\1/p' "/usr/share/dbus-1/services/$1.service" 2>/dev/null | head -n 1
}

# kde_wait SECONDS WHAT COMMAND...: waits until COMMAND succeeds.
kde_wait() {
    local secs=$1 what=$2 i
    shift 2
    for i in $(seq $((secs * 10))); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    kde_fail "$what did not come within $secs s"
}

kde_has_name() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner "string:$1" | grep -q 'boolean true'
}

# kde_alive PID NAME: fails, with the end of its log, when the process ended.
kde_alive() {
    kill -0 "$1" 2>/dev/null && return 0
    tail -n 30 "$KDE_DIR/$2.log" >&2
    kde_fail "$2 ended"
}

kde_start() {
    KDE_DIR=$1 KDE_WLKEY=$2
    local wlkey=$2 p missing=""
    KDE_IMPL=$(kde_service_exec org.freedesktop.impl.portal.desktop.kde)
    KDE_PORTAL=$(kde_service_exec org.freedesktop.portal.Desktop)
    for p in /usr/bin/kwin_wayland dbus-daemon dbus-send "$KDE_IMPL" "$KDE_PORTAL"; do
        [ -n "$p" ] && command -v "$p" >/dev/null 2>&1 || missing="$missing ${p:-?}"
    done
    [ -f /usr/share/xdg-desktop-portal/portals/kde.portal ] || missing="$missing kde.portal"
    [ -z "$KDE_IMPL" ] && missing="$missing xdg-desktop-portal-kde"
    [ -z "$KDE_PORTAL" ] && missing="$missing xdg-desktop-portal"
    [ -x "$wlkey" ] || missing="$missing $wlkey"
    [ -z "$missing" ] || kde_fail "a KDE Wayland session cannot be started here; missing:$missing" \
        "(the packages kwin-wayland, xdg-desktop-portal, xdg-desktop-portal-kde, qtwayland5;" \
        "sh tools/setup.sh installs them)"

    # Homes of the session's own: nothing of the machine's user is read or
    # changed. kwin grants the fake input protocol to wlkey by the .desktop
    # file whose Exec is wlkey's real path.
    export XDG_RUNTIME_DIR=$KDE_DIR/run XDG_CONFIG_HOME=$KDE_DIR/config XDG_DATA_HOME=$KDE_DIR/data
    export XDG_CACHE_HOME=$KDE_DIR/cache XDG_STATE_HOME=$KDE_DIR/state
    mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME/applications" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    cat >"$XDG_DATA_HOME/applications/org.velmora.wlkey.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=wlkey
Exec=$(readlink -f "$wlkey")
NoDisplay=true
X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input
DESKTOP
    # Marks the processes of this session, for kde_stop.
    export KDE_SESSION_MARK=$KDE_DIR
    export XDG_CURRENT_DESKTOP=KDE XDG_SESSION_TYPE=wayland XDG_SESSION_DESKTOP=KDE
    unset DISPLAY WAYLAND_DISPLAY
    # kwin draws with QPainter: no OpenGL on two cores.
    export KWIN_COMPOSE=Q

    start_bus "$KDE_DIR"
    KDE_BUS_PID=$BUS_PID
    export DBUS_SESSION_BUS_ADDRESS=$BUS

    # A copy of kwin: the installed one carries a file capability
    # (cap_sys_resource) that a container may refuse to grant, and then it
    # cannot start; the copy has none.
    cp /usr/bin/kwin_wayland "$KDE_DIR/kwin_wayland"
    # With KDE_XWAYLAND=1, kwin also serves X11 clients through Xwayland, as
    # a Plasma session does; KDE_X_DISPLAY names its display.
    local xsockets
    xsockets=$(ls /tmp/.X11-unix 2>/dev/null || true)
    "$KDE_DIR/kwin_wayland" --virtual --no-lockscreen --socket wayland-velmora --width 1280 --height 1024 \
        ${KDE_XWAYLAND:+--xwayland} >"$KDE_DIR/kwin.log" 2>&1 &
    KDE_KWIN_PID=$!
    kde_wait 30 "kwin" sh -c "kill -0 $KDE_KWIN_PID && test -S '$XDG_RUNTIME_DIR/wayland-velmora'"
    kde_wait 30 "kwin's global shortcuts (org.kde.kglobalaccel)" kde_has_name org.kde.kglobalaccel
    kde_wait 30 "kwin's scripting (org.kde.KWin)" kde_has_name org.kde.KWin
    kde_alive "$KDE_KWIN_PID" kwin
    export WAYLAND_DISPLAY=wayland-velmora
    KDE_X_DISPLAY=
    if [ -n "${KDE_XWAYLAND:-}" ]; then
        kde_wait 30 "Xwayland" sh -c "ls /tmp/.X11-unix | grep -vxF '$(echo $xsockets | tr ' ' '\n')' | grep -q '^X'"
        KDE_X_DISPLAY=:$(ls /tmp/.X11-unix | grep -vxF "$(echo $xsockets | tr ' ' '\n')" | sed -n 's/^X//p' | head -n 1)
    fi

    QT_QPA_PLATFORM=wayland "$KDE_IMPL" >"$KDE_DIR/portal-kde.log" 2>&1 &
    KDE_IMPL_PID=$!
    kde_wait 30 "xdg-desktop-portal-kde" kde_has_name org.freedesktop.impl.portal.desktop.kde
    "$KDE_PORTAL" >"$KDE_DIR/portal.log" 2>&1 &
    KDE_PORTAL_PID=$!
    kde_wait 30 "xdg-desktop-portal" kde_has_name org.freedesktop.portal.Desktop
    # The portal answers once it has found the KDE backend's shortcuts.
    kde_wait 30 "the GlobalShortcuts portal" sh -c "dbus-send --session --print-reply \
        --dest=org.freedesktop.portal.Desktop /org/freedesktop/portal/desktop \
        org.freedesktop.DBus.Properties.Get string:org.freedesktop.portal.GlobalShortcuts string:version |
        grep -q uint32"
    kde_alive "$KDE_IMPL_PID" portal-kde
    kde_alive "$KDE_PORTAL_PID" portal
}

# Ends every process of the session: the ones started here, then any other
# that inherited the session's mark (one a test started and left behind).
kde_stop() {
    local pid p
    for pid in $KDE_PORTAL_PID $KDE_IMPL_PID $KDE_KWIN_PID $KDE_BUS_PID; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in $KDE_PORTAL_PID $KDE_IMPL_PID $KDE_KWIN_PID $KDE_BUS_PID; do
        for _ in $(seq 30); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null || true
    done
    KDE_PORTAL_PID= KDE_IMPL_PID= KDE_KWIN_PID= KDE_BUS_PID=
    if [ -n "$KDE_DIR" ]; then
        for p in /proc/[0-9]*; do
            pid=${p#/proc/}
            [ "$pid" = $$ ] || [ "$pid" = "$BASHPID" ] && continue
            { tr '\0' '\n' <"$p/environ"; } 2>/dev/null | grep -qxF "KDE_SESSION_MARK=$KDE_DIR" &&
                kill -9 "$pid" 2>/dev/null || true
        done
    fi
    kde_scopes_remove
    return 0
}

# kde_scope APPID: makes a cgroup such as a desktop's launcher starts the
# program of the desktop file APPID.desktop in (systemd's scope
# app-APPID-N.scope under the user's own service manager) and sets
# KDE_SCOPE to its folder; a process written into its cgroup.procs is then that program to
# the portal, which takes a caller's app id from the name of its systemd
# unit, read off the cgroup. The cgroup is made in the hierarchy libsystemd
# reads it from: the cgroup2 one (at /sys/fs/cgroup, or at
# /sys/fs/cgroup/unified beside the v1 ones), else the v1 name=systemd one.
# Needs root, or a hierarchy this user may write; returns 1, saying why,
# when it cannot be made. kde_stop removes it, with the folders above it
# that it made.
kde_scope() {
    local root uid dir part path
    if [ "$(stat -f -c %T /sys/fs/cgroup 2>/dev/null)" = cgroup2fs ]; then
        root=/sys/fs/cgroup
    elif [ "$(stat -f -c %T /sys/fs/cgroup/unified 2>/dev/null)" = cgroup2fs ]; then
        root=/sys/fs/cgroup/unified
    elif [ -f /sys/fs/cgroup/systemd/cgroup.procs ]; then
        root=/sys/fs/cgroup/systemd
    else
        echo "no cgroup hierarchy for systemd's units under /sys/fs/cgroup" >&2
        return 1
    fi
    uid=$(id -u)
    KDE_SCOPES=$((KDE_SCOPES + 1))
    dir=user.slice/user-$uid.slice/user@$uid.service/app.slice/app-$1-$$$KDE_SCOPES.scope
    path=$root
    for part in ${dir//\// }; do
        path=$path/$part
        [ -d "$path" ] && continue
        mkdir "$path" 2>/dev/null || {
            echo "cannot make the cgroup $path (root, or a cgroup hierarchy this user may write, is needed)" >&2
            return 1
        }
        KDE_CGROUPS+=("$path")
    done
    KDE_SCOPE=$path
}

# Removes the cgroups of kde_scope, deepest first, once their processes
# have ended (those of the session are killed by then).
kde_scopes_remove() {
    local i
    for ((i = ${#KDE_CGROUPS[@]} - 1; i >= 0; i--)); do
        for _ in $(seq 50); do
            rmdir "${KDE_CGROUPS[i]}" 2>/dev/null && break
            [ -d "${KDE_CGROUPS[i]}" ] || break
            sleep 0.1
        done
        [ -d "${KDE_CGROUPS[i]}" ] && echo "the cgroup ${KDE_CGROUPS[i]} is still there" >&2
    done
    KDE_CGROUPS=()
    return 0
}

# kde_js BODY: runs BODY, the body of a JavaScript function, as a kwin script
# and prints what the function returns.
kde_js() {
    local name file id line seq
    # Numbered by the scripts so far: it runs in subshells, $(kde_js ...).
    seq=$(($(find "$KDE_DIR" -maxdepth 1 -name 'velmora-*.js' | wc -l) + 1))
    name=velmora-$seq file=$KDE_DIR/velmora-$seq.js
    printf "print('%s=' + (function () {\n%s\n})());\n" "$name" "$1" >"$file"
    id=$(dbus-send --session --print-reply --dest=org.kde.KWin /Scripting \
        org.kde.kwin.Scripting.loadScript "string:$file" "string:$name" | awk '/int32/ {print $2}')
    [ -n "$id" ] && [ "$id" -ge 0 ] || kde_fail "kwin did not load the script $file"
    # kwin 5.27 serves a loaded script at /ID, later ones at /Scripting/ScriptID.
    dbus-send --session --print-reply --dest=org.kde.KWin "/$id" org.kde.kwin.Script.run >/dev/null 2>&1 ||
        dbus-send --session --print-reply --dest=org.kde.KWin "/Scripting/Script$id" org.kde.kwin.Script.run \
            >/dev/null || kde_fail "kwin did not run the script $file"
    for _ in $(seq 100); do
        line=$(grep -a -m 1 "^js: $name=" "$KDE_DIR/kwin.log" || true)
        [ -n "$line" ] && break
        sleep 0.1
    done
    dbus-send --session --print-reply --dest=org.kde.KWin /Scripting \
        org.kde.kwin.Scripting.unloadScript "string:$name" >/dev/null 2>&1 || true
    [ -n "$line" ] || kde_fail "kwin's script $file said nothing"
    printf '%s\n' "${line#"js: $name="}"
}

# kde_wait_window PID: waits until a window of the process PID is shown
# (fails after 20 s, or when the process ends).
kde_wait_window() {
    for _ in $(seq 100); do
        [ "$(kde_js "var all = workspace.clientList();
for (var i = 0; i < all.length; ++i)
    if (all[i].pid == $1 && !all[i].minimized) return 'yes';
return 'no';")" = yes ] && return 0
        kill -0 "$1" 2>/dev/null || kde_fail "process $1 ended without a window"
        sleep 0.2
    done
    kde_fail "no window of process $1"
}

# kde_focus PID: gives the keyboard focus to the window of the process PID,
# as a click on it would.
kde_focus() {
    [ "$(kde_js "var all = workspace.clientList();
for (var i = 0; i < all.length; ++i)
    if (all[i].pid == $1) { workspace.activeClient = all[i]; return 'done'; }
return 'none';")" = done ] || kde_fail "no window of process $1 to focus"
}

# kde_keylog KEYLOG LOG: starts tests/e2e/keylog, another application's
# window that logs its keys to LOG, and waits until it has the focus. Sets
# KEYLOG_PID and KEYLOG_LOG.
kde_keylog() {
    KEYLOG_LOG=$2
    : >"$KEYLOG_LOG"
    QT_QPA_PLATFORM=wayland "$1" "$KEYLOG_LOG" keylog >"$KDE_DIR/keylog.out" 2>&1 &
    KEYLOG_PID=$!
    kde_wait_window "$KEYLOG_PID"
    kde_focus "$KEYLOG_PID"
    kde_wait 10 "the focus on keylog" grep -q '^focus in' "$KEYLOG_LOG"
}

# The keys keylog was given, one a line, its keyboard's own repeats left out.
kde_keylog_presses() { sed -n 's/^press \([^ ]*\)$/\1/p' "$KEYLOG_LOG"; }

# kde_tap KEY: taps KEY, then x as a marker, and prints the keys keylog got
# of them (the marker left out): once x has arrived, every key before it
# has been handled. Fails when the marker does not come, as when keylog has
# lost the focus.
kde_tap() {
    local before
    before=$(kde_keylog_presses | wc -l)
    "$KDE_WLKEY" tap "$1" x || kde_fail "wlkey could not press $1"
    for _ in $(seq 100); do
        kde_keylog_presses | tail -n +$((before + 1)) | grep -qx x && break
        sleep 0.1
    done
    kde_keylog_presses | tail -n +$((before + 1)) | grep -qx x || kde_fail "keylog did not get the key x: not focused?"
    kde_keylog_presses | tail -n +$((before + 1)) | sed '/^x$/,$d'
}
