#!/usr/bin/env bash
# The KDE Wayland session the vl2 tests run in (kdedesktop.sh), checked on
# its own: kwin takes keys from wlkey and gives them to the focused window
# (keylog), and the desktop's global shortcuts portal works as vl2 expects
# (kdeportalprobe.py): shortcuts given at CreateSession are bound and
# activated by their keys, and taken from the focused window only while a
# session holds them.
set -euo pipefail
WLKEY=$1 KEYLOG=$2
HERE=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d /tmp/vl2kde.XXXXXX)
. "$HERE/lib.sh"
. "$HERE/kdedesktop.sh"
cleanup() {
    kde_stop
    rm -rf "$WORK"
}
trap cleanup EXIT

kde_start "$WORK/desktop" "$WLKEY"
kde_keylog "$KEYLOG" "$WORK/keys.log"
[ "$(kde_tap 1)" = 1 ] || kde_fail "keylog did not get 1"
# Debian's own python3, the one python3-dbus and python3-gi are for.
/usr/bin/python3 "$HERE/kdeportalprobe.py" "$WLKEY" "$KEYLOG_LOG" || {
    tail -n 20 "$KDE_DIR/portal-kde.log" >&2
    kde_fail "the desktop's global shortcuts portal does not work as expected"
}
