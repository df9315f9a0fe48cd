#!/usr/bin/env bash
# `cpack -G TGZ` makes the tarball of the installable folder: exactly the
# programs (stripped, executable), the demo track, the install and uninstall
# scripts and share/, under one top folder; unpacked on another machine, its
# install.sh installs from it.
set -euo pipefail
BUILD=$1
WORK=$(mktemp -d /tmp/vl2tgz.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$BUILD" && cpack -G TGZ -B "$WORK/out") >"$WORK/cpack.log" 2>&1 || { cat "$WORK/cpack.log"; fail "cpack -G TGZ"; }
tgz=$(find "$WORK/out" -maxdepth 1 -name 'Velmora-*-Linux.tar.gz')
[ -n "$tgz" ] || { ls "$WORK/out"; fail "no Velmora-*-Linux.tar.gz"; }
top=$(basename "$tgz" .tar.gz)

tar tzf "$tgz" | grep -v '/$' | sort >"$WORK/content"
{
    for f in vl2 Tallyfold demovl.mp3 install.sh uninstall.sh; do echo "$top/$f"; done
    for app in vl2 Tallyfold; do
        echo "$top/share/applications/org.velmora.$app.desktop.in"
        echo "$top/share/metainfo/org.velmora.$app.metainfo.xml"
        echo "$top/share/icons/hicolor/scalable/apps/org.velmora.$app.svg"
        for size in 48 128 256; do echo "$top/share/icons/hicolor/${size}x${size}/apps/org.velmora.$app.png"; done
    done
} | sort >"$WORK/expected"
diff "$WORK/expected" "$WORK/content" >&2 || fail "the tarball holds other files than the installable folder's"

tar xzf "$tgz" -C "$WORK"
for f in vl2 Tallyfold install.sh uninstall.sh; do [ -x "$WORK/$top/$f" ] || fail "$f is not executable in the tarball"; done
for f in vl2 Tallyfold; do
    file "$WORK/$top/$f" | grep -q ', stripped' || fail "$f in the tarball is not stripped"
done
cmp -s "$WORK/$top/demovl.mp3" "$(dirname "$0")/../../assets/demovl.mp3" || fail "the tarball's demo track differs"

HOME=$WORK/home sh "$WORK/$top/install.sh" >"$WORK/install.log" || { cat "$WORK/install.log"; fail "install.sh from the tarball"; }
cmp -s "$WORK/$top/vl2" "$WORK/home/Velmora/vl2" || fail "the tarball's install.sh did not install vl2 in ~/Velmora"
[ -f "$WORK/home/.local/share/applications/org.velmora.vl2.desktop" ] || fail "the tarball's install.sh made no launcher"
echo "$(basename "$tgz"): $(wc -l <"$WORK/content") files, $(stat -c %s "$tgz") bytes; installs from where it is unpacked"
