#!/usr/bin/env bash
# The launchers and metadata install.sh writes, and those of the Debian
# package: desktop-file-validate and appstreamcli validate pass on them, and
# for folder names that need every kind of quoting the Exec and TryExec keys
# still name exactly that folder's programs. The icons are there in every
# size, as PNGs of that size and the SVG.
set -euo pipefail
BUILD=$1
TESTS=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d /tmp/vl2launchers.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$BUILD" --prefix "$WORK/installable" --component folder >/dev/null

validate_entry() {
    desktop-file-validate "$1" || fail "desktop-file-validate rejects $1"
    # Hints are not errors, but a launcher of our own should have none.
    if desktop-file-validate "$1" | grep -q .; then fail "desktop-file-validate remarks on $1"; fi
}

export HOME=$WORK/home
unset XDG_DATA_HOME
data=$HOME/.local/share
for name in 'Velmora' 'My Shows/Velmora "2" $HOME 100% a\b `x` & (c); #d' "it's ~ *?<>|"; do
    dest=$HOME/$name
    sh "$WORK/installable/install.sh" "$dest" >"$WORK/install.log" || { cat "$WORK/install.log"; fail "install.sh into $dest"; }
    for app in vl2 Tallyfold; do
        entry=$data/applications/org.velmora.$app.desktop
        validate_entry "$entry"
        python3 "$TESTS/desktop_exec.py" "$entry" >"$WORK/argv" || fail "the Exec of $entry cannot be read"
        mapfile -d '' argv <"$WORK/argv"
        [ "${#argv[@]}" = 1 ] && [ "${argv[0]}" = "$dest/$app" ] ||
            fail "the $app launcher for '$name' starts: ${argv[*]}"
        [ "$(python3 "$TESTS/desktop_exec.py" --key TryExec "$entry")" = "$dest/$app" ] ||
            fail "the TryExec of the $app launcher for '$name' is wrong"
        grep -qx "Icon=org.velmora.$app" "$entry" || fail "the $app launcher names another icon"
        appstreamcli validate --no-net "$data/metainfo/org.velmora.$app.metainfo.xml" >"$WORK/as.log" 2>&1 ||
            { cat "$WORK/as.log"; fail "appstreamcli rejects the metadata of $app"; }
        grep -q "<launchable type=\"desktop-id\">org.velmora.$app.desktop</launchable>" \
            "$data/metainfo/org.velmora.$app.metainfo.xml" || fail "the metadata of $app launches another entry"
        for size in 48 128 256; do
            png=$data/icons/hicolor/${size}x${size}/apps/org.velmora.$app.png
            file "$png" | grep -q "PNG image data, $size x $size" || fail "no $size px icon of $app: $(file "$png")"
        done
        file "$data/icons/hicolor/scalable/apps/org.velmora.$app.svg" | grep -q SVG || fail "no SVG icon of $app"
    done
done

# XDG_DATA_HOME, when set, is where the launchers go.
XDG_DATA_HOME=$WORK/xdg sh "$WORK/installable/install.sh" "$HOME/Velmora" >/dev/null
[ -f "$WORK/xdg/applications/org.velmora.vl2.desktop" ] || fail "XDG_DATA_HOME was not honoured"

# A folder name a launcher cannot hold is refused before anything is written.
for bad in "$HOME/two
lines" "$HOME/tab	here" "$HOME/$(printf 'latin1 \351')"; do
    if sh "$WORK/installable/install.sh" "$bad" >/dev/null 2>"$WORK/bad.log"; then
        fail "install.sh accepted the folder name $bad"
    fi
    grep -q 'choose another folder' "$WORK/bad.log" || fail "no clear message for $bad: $(cat "$WORK/bad.log")"
    [ ! -e "$bad" ] || fail "install.sh created $bad"
done

# The Debian package's launchers.
for app in vl2 Tallyfold; do
    entry=$BUILD/dist/deb/org.velmora.$app.desktop
    validate_entry "$entry"
    python3 "$TESTS/desktop_exec.py" "$entry" >"$WORK/argv"
    mapfile -d '' argv <"$WORK/argv"
    [ "${argv[*]}" = "velmora $app" ] || fail "the package's $app launcher starts: ${argv[*]}"
done
echo "launchers and metadata valid; Exec and TryExec name the folder's programs for every folder name tried"
