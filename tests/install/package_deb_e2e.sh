#!/usr/bin/env bash
# `cpack -G DEB` makes the Debian package: the programs in /usr/lib/velmora,
# the starter /usr/bin/velmora, the system launchers, icons and metadata,
# and the libraries it needs as dependencies. Unpacked into a scratch root
# (never installed on this machine), its launcher run as an unprivileged
# user from another working folder makes ~/Velmora with a copy of the
# programs and starts the player there; an upgraded package brings the copy
# up to date at the next start and leaves vl2.ini and programm/ alone.
set -euo pipefail
BUILD=$1 XCLOSE=$2
TESTS=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d /tmp/vl2deb.XXXXXX)
chmod 755 "$WORK"
XVFB_PID= PID=
cleanup() {
    [ -n "$PID" ] && kill -9 "$PID" 2>/dev/null || true
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT
. "$TESTS/../e2e/lib.sh"

(cd "$BUILD" && cpack -G DEB -B "$WORK/out") >"$WORK/cpack.log" 2>&1 || { cat "$WORK/cpack.log"; fail "cpack -G DEB"; }
deb=$(find "$WORK/out" -maxdepth 1 -name 'velmora_*.deb')
[ -n "$deb" ] || { ls "$WORK/out"; fail "no velmora_*.deb"; }

[ "$(dpkg-deb -f "$deb" Package)" = velmora ] || fail "the package is not called velmora"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libavformat libsdl2 libsoxr; do
    grep -q "$lib" <<<"$depends" || fail "the package does not depend on $lib: $depends"
done
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sort >"$WORK/content"
{
    echo ./usr/bin/velmora
    for f in vl2 Tallyfold demovl.mp3 install.sh uninstall.sh; do echo "./usr/lib/velmora/$f"; done
    for app in vl2 Tallyfold; do
        echo "./usr/share/applications/org.velmora.$app.desktop"
        echo "./usr/share/metainfo/org.velmora.$app.metainfo.xml"
        echo "./usr/share/icons/hicolor/scalable/apps/org.velmora.$app.svg"
        for size in 48 128 256; do echo "./usr/share/icons/hicolor/${size}x${size}/apps/org.velmora.$app.png"; done
    done
} | sort >"$WORK/expected"
diff "$WORK/expected" "$WORK/content" >&2 || fail "the package holds other files than expected"

R=$WORK/root
dpkg-deb -x "$deb" "$R"
for app in vl2 Tallyfold; do
    desktop-file-validate "$R/usr/share/applications/org.velmora.$app.desktop" ||
        fail "desktop-file-validate rejects the package's $app launcher"
done

start_xvfb
H=$WORK/home
mkdir -p "$H" "$WORK/elsewhere"
chown 65534:65534 "$H"
OWN=$H/Velmora
python3 "$TESTS/desktop_exec.py" "$R/usr/share/applications/org.velmora.vl2.desktop" >"$WORK/argv"
mapfile -d '' ARGV <"$WORK/argv"

# start_launcher LOG: the vl2 launcher as the user, with the package's bin
# folder in PATH as if installed; sets PID and WIN.
start_launcher() {
    for _ in 1 2 3; do
        (cd "$WORK/elsewhere" && exec setpriv --reuid=65534 --regid=65534 --clear-groups \
            env -i PATH="$R/usr/bin:/usr/bin:/bin" HOME="$H" DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb \
            SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null XDG_RUNTIME_DIR= "${ARGV[@]}") >"$1" 2>&1 &
        PID=$!
        WIN=$(wait_window "$PID") && return 0
        kill "$PID" 2>/dev/null || true
        wait "$PID" 2>/dev/null || true
        grep -q 'could not connect to display' "$1" || break
    done
    cat "$1" >&2
    fail "no window from the package's launcher"
}
close_player() {
    local code=0
    close_and_wait "$WIN" "$PID" || code=$?
    PID=
    [ "$code" = 0 ] || fail "the player ended with $code"
}

# First start: the user's folder is made with the package's programs.
start_launcher "$WORK/first.log"
for _ in $(seq 50); do main_window >/dev/null && break; sleep 0.1; done
main_window >/dev/null || fail "the package's player shows no main window (a message instead?)"
[ "$(readlink "/proc/$PID/cwd")" = "$OWN" ] || fail "the player runs in $(readlink "/proc/$PID/cwd"), not in ~/Velmora"
for f in vl2 Tallyfold demovl.mp3; do
    cmp -s "$R/usr/lib/velmora/$f" "$OWN/$f" || fail "~/Velmora/$f is not the package's"
done
[ "$(stat -c %u "$OWN/vl2")" = 65534 ] || fail "~/Velmora is not the user's own"
close_player
[ -f "$OWN/vl2.ini" ] && [ -f "$OWN/programm/NOT.pvl" ] || fail "the player did not write its files in ~/Velmora"
[ -z "$(ls -A "$WORK/elsewhere")" ] || fail "the player wrote into the working folder it was started from"

# An upgrade of the package: the next start updates the copy and leaves the
# operator's files (an edited vl2.ini, another program) as they were until
# the player itself writes them.
printf 'posprog;40;30\r\ncurrentprog;NOT\r\nusb;0\r\n' >"$OWN/vl2.ini"
printf 'Act 1;00:03:00;/music/act1.mp3;76\r\n' >"$OWN/programm/Gala.ml1"
: >"$OWN/programm/Gala.pvl"
touch -d '2020-01-01 12:00' "$OWN/vl2.ini" "$OWN/programm/Gala.ml1"
chown -R 65534:65534 "$OWN"
snapshot() { (cd "$OWN" && stat -c '%n %s %Y' vl2.ini programm/Gala.* && sha256sum vl2.ini programm/Gala.*); }
snapshot >"$WORK/before"
printf 'upgrade' >>"$R/usr/lib/velmora/vl2"
start_launcher "$WORK/second.log"
snapshot >"$WORK/after"
diff "$WORK/before" "$WORK/after" >&2 || fail "the start after an upgrade changed vl2.ini or another program"
cmp -s "$R/usr/lib/velmora/vl2" "$OWN/vl2" || fail "the start after an upgrade did not update ~/Velmora/vl2"
[ -z "$(find "$OWN" -name '.velmora-install.*')" ] || fail "the start left temporaries"
close_player
echo "$(basename "$deb"): $(wc -l <"$WORK/content") files, $(stat -c %s "$deb") bytes; ~/Velmora made at the first start, updated at the next"
