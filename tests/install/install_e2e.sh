#!/usr/bin/env bash
# An installation the way a person makes and uses one, as an unprivileged
# user with a home of their own: install.sh into a folder with spaces in its
# name, the launchers started from another working folder under Xvfb (vl2
# through the Exec line read by the freedesktop.org desktop entry rules,
# Tallyfold through GLib's own launcher, as a desktop menu starts it), an
# update while the player runs, a second installation over an edited
# vl2.ini and programm/, and the uninstall, plain and with --purge.
set -euo pipefail
BUILD=$1 XCLOSE=$2
TESTS=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d /tmp/vl2install.XXXXXX)
chmod 755 "$WORK"
XVFB_PID= PID= TPID=
cleanup() {
    [ -n "$PID" ] && kill -9 "$PID" 2>/dev/null || true
    [ -n "$TPID" ] && kill -9 "$TPID" 2>/dev/null || true
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT
. "$TESTS/../e2e/lib.sh"
start_xvfb

# The installable folder, and an update of it whose player differs (bytes
# after the end of an ELF file change nothing in how it runs).
cmake --install "$BUILD" --prefix "$WORK/installable" --component folder >/dev/null
cp -a "$WORK/installable" "$WORK/update"
printf 'update' >>"$WORK/update/vl2"
chmod -R a+rX "$WORK/installable" "$WORK/update"

H=$WORK/home
mkdir -p "$H" "$WORK/elsewhere"
chown 65534:65534 "$H"
DEST="$H/Stage Shows/Velmora 2"
APPS=$H/.local/share/applications
# as_user CMD...: runs as nobody in a clean session environment.
as_user() {
    setpriv --reuid=65534 --regid=65534 --clear-groups \
        env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$H" DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb \
        SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null XDG_RUNTIME_DIR= \
        DBUS_SESSION_BUS_ADDRESS=disabled: "$@"
}
install_from() { as_user sh "$WORK/$1/install.sh" "${@:2}" >"$WORK/install.log" 2>&1 || { cat "$WORK/install.log"; fail "install.sh from $1 ${*:2}"; }; }
same() { cmp -s "$1" "$2" || fail "$2 is not the same as $1"; }
# The files the operator owns, with their bytes and times.
snapshot() { (cd "$DEST" && find vl2.ini programm -type f -exec stat -c '%n %s %Y' {} + | sort && find vl2.ini programm -type f -exec sha256sum {} + | sort); }

# Installing.
install_from installable "$DEST"
for f in vl2 Tallyfold demovl.mp3 uninstall.sh; do same "$WORK/installable/$f" "$DEST/$f"; done
[ -x "$DEST/vl2" ] && [ -x "$DEST/Tallyfold" ] || fail "the programs are not executable"
[ "$(stat -c %u "$DEST/vl2")" = 65534 ] || fail "the programs are not the user's own"
for app in vl2 Tallyfold; do
    [ -f "$APPS/org.velmora.$app.desktop" ] || fail "no launcher for $app"
    [ -f "$H/.local/share/icons/hicolor/256x256/apps/org.velmora.$app.png" ] || fail "no icon for $app"
    [ -f "$H/.local/share/metainfo/org.velmora.$app.metainfo.xml" ] || fail "no metadata for $app"
done
[ ! -e "$DEST/vl2.ini" ] && [ ! -e "$DEST/programm" ] || fail "install.sh wrote the operator's files"

# The player's launcher, from another working folder.
python3 "$TESTS/desktop_exec.py" "$APPS/org.velmora.vl2.desktop" >"$WORK/argv" || fail "the vl2 launcher's Exec cannot be read"
mapfile -d '' ARGV <"$WORK/argv"
for _ in 1 2 3; do
    (cd "$WORK/elsewhere" && exec setpriv --reuid=65534 --regid=65534 --clear-groups \
        env -i PATH=/usr/bin:/bin HOME="$H" DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb \
        SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null XDG_RUNTIME_DIR= "${ARGV[@]}") >"$WORK/vl2.log" 2>&1 &
    PID=$!
    WIN=$(wait_window "$PID") && break
    kill "$PID" 2>/dev/null || true
    wait "$PID" 2>/dev/null || true
    PID=
    grep -q 'could not connect to display' "$WORK/vl2.log" || break
done
[ -n "$PID" ] || { cat "$WORK/vl2.log" >&2; fail "no window from the vl2 launcher"; }
for _ in $(seq 50); do main_window >/dev/null && break; sleep 0.1; done
main_window >/dev/null || fail "the launcher's player shows no main window (a message instead?)"
[ "$(readlink "/proc/$PID/cwd")" = "$DEST" ] || fail "the player runs in $(readlink "/proc/$PID/cwd"), not in its folder"

# An update while it plays: the running player goes on, the new one is in
# place, no temporary is left; an uninstall is refused.
install_from update "$DEST"
kill -0 "$PID" 2>/dev/null || fail "the player ended when it was updated"
same "$WORK/update/vl2" "$DEST/vl2"
[ -z "$(find "$DEST" -name '.velmora-install.*')" ] || fail "the update left temporaries"
if as_user sh "$DEST/uninstall.sh" >"$WORK/uninstall.log" 2>&1; then fail "uninstall went ahead under a running player"; fi
grep -q 'running' "$WORK/uninstall.log" || fail "no clear message for the running player: $(cat "$WORK/uninstall.log")"
[ -f "$DEST/vl2" ] && [ -f "$APPS/org.velmora.vl2.desktop" ] || fail "the refused uninstall removed files"
kill -0 "$PID" 2>/dev/null || fail "the player ended during the refused uninstall"
CODE=0
close_and_wait "$WIN" "$PID" || CODE=$?
PID=
[ "$CODE" = 0 ] || { cat "$WORK/vl2.log" >&2; fail "the updated player ended with $CODE"; }
[ -f "$DEST/vl2.ini" ] && [ -f "$DEST/programm/NOT.pvl" ] || fail "the player did not write its files in its own folder"
[ -z "$(ls -A "$WORK/elsewhere")" ] || fail "the player wrote into the working folder it was started from"

# Tallyfold through GLib's launcher, from another working folder.
(cd "$WORK/elsewhere" && as_user gio launch "$APPS/org.velmora.Tallyfold.desktop") >"$WORK/gio.log" 2>&1 ||
    { cat "$WORK/gio.log" >&2; fail "gio could not start the Tallyfold launcher"; }
TWIN=
for _ in $(seq 200); do
    TWIN=$(xdotool search --onlyvisible --class '^Tallyfold$' 2>/dev/null | head -n 1 || true)
    [ -n "$TWIN" ] && break
    sleep 0.1
done
[ -n "$TWIN" ] || fail "no window from the Tallyfold launcher"
TPID=$(xdotool getwindowpid "$TWIN")
[ "$(readlink "/proc/$TPID/cwd")" = "$DEST" ] || fail "Tallyfold runs in $(readlink "/proc/$TPID/cwd"), not in its folder"
for _ in $(seq 100); do
    kill -0 "$TPID" 2>/dev/null || break
    "$XCLOSE" "$TWIN" 2>/dev/null || true
    sleep 0.2
done
kill -0 "$TPID" 2>/dev/null && fail "Tallyfold did not end when closed"
echo "launchers: vl2 and Tallyfold start in $DEST from another folder"

# The operator edits the settings and keeps programs; the demo track gets
# damaged. A second installation brings the programs back to the installable
# folder's and leaves the operator's files byte for byte, times included.
as_user sh -c 'cd "$1" && printf "posprog;120;80\r\ncurrentprog;Gala\r\nusb;0\r\n" >vl2.ini &&
    printf "Act 1;00:03:00;/music/act1.mp3;76\r\n" >programm/Gala.ml1 && : >programm/Gala.pvl &&
    touch -d "2020-01-01 12:00" vl2.ini programm/Gala.ml1 && : >demovl.mp3' sh "$DEST"
snapshot >"$WORK/before"
install_from installable "$DEST"
snapshot >"$WORK/after"
diff "$WORK/before" "$WORK/after" >&2 || fail "the second installation changed vl2.ini or programm/"
for f in vl2 Tallyfold demovl.mp3; do same "$WORK/installable/$f" "$DEST/$f"; done
echo "second installation: programs updated, vl2.ini and programm/ unchanged"

# Uninstalling with the installed script: the programs and launchers go, the
# operator's files stay.
as_user sh "$DEST/uninstall.sh" >"$WORK/uninstall.log" 2>&1 || { cat "$WORK/uninstall.log"; fail "uninstall"; }
for f in vl2 Tallyfold demovl.mp3 uninstall.sh; do [ ! -e "$DEST/$f" ] || fail "uninstall left $f"; done
for app in vl2 Tallyfold; do
    [ ! -e "$APPS/org.velmora.$app.desktop" ] || fail "uninstall left the $app launcher"
    [ -z "$(find "$H/.local/share/icons" "$H/.local/share/metainfo" -name "org.velmora.$app.*")" ] ||
        fail "uninstall left the icons or metadata of $app"
done
snapshot >"$WORK/after"
diff "$WORK/before" "$WORK/after" >&2 || fail "uninstall changed vl2.ini or programm/"

# Two installations: the launchers follow the latest, and uninstalling the
# other one leaves them. --purge takes the operator's files too, and only
# them.
OTHER=$H/Other
install_from installable "$OTHER"
install_from installable "$DEST"
as_user sh "$WORK/installable/uninstall.sh" "$OTHER" >/dev/null || fail "uninstall of the other installation"
[ ! -e "$OTHER" ] || fail "the other installation's empty folder is left"
[ -f "$APPS/org.velmora.vl2.desktop" ] || fail "uninstalling another installation removed the launchers"
diff "$WORK/before" <(snapshot) >&2 || fail "installing after an uninstall changed vl2.ini or programm/"
as_user sh -c 'echo notes >"$1/notes.txt"' sh "$DEST"
# This machine's settings and MIDI pads go with the purge too.
as_user sh -c 'printf "oscport;9001\r\n" >"$1/vl2local.ini" && printf "slot1;note;1;36\r\n" >"$1/vl2midi.ini"' sh "$DEST"
as_user sh "$WORK/installable/uninstall.sh" --purge "$DEST" >/dev/null || fail "uninstall --purge"
[ "$(ls -A "$DEST")" = notes.txt ] || fail "--purge left or took the wrong files: $(ls -A "$DEST")"
[ ! -e "$APPS/org.velmora.vl2.desktop" ] || fail "--purge left the launcher"
echo "uninstall: operator's files kept, other installation's launchers kept, --purge takes only the player's files"
