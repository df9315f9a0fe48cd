#!/bin/sh
# Removes an installation of Velmora made by install.sh: the programs, the
# demo track and this script from the folder, and the launchers, icons and
# metadata that start the programs from that folder.
#
#   sh uninstall.sh [--purge] [FOLDER]
#
# FOLDER defaults to the folder this script stands in when it is an
# installation, else to ~/Velmora. The operator's settings (vl2.ini, and this
# machine's vl2local.ini and vl2midi.ini) and programs (programm/) stay
# unless --purge is given; audio files and anything else in the folder
# always stay.
set -eu

die() {
    printf '%s\n' "uninstall: $*" >&2
    exit 1
}

purge=0
while [ $# -gt 0 ]; do
    case $1 in
    --purge) purge=1 ;;
    -h | --help)
        sed -n '2,11s/^# \{0,1\}//p' "$0"
        exit 0
        ;;
    --) shift; break ;;
    -*) die "unknown option $1 (see --help)" ;;
    *) break ;;
    esac
    shift
done
[ $# -le 1 ] || die "one folder at most (see --help)"

here=$(CDPATH='' cd -- "$(dirname -- "$0")" && pwd -P)
if [ $# = 1 ]; then
    dest=$1
elif [ -f "$here/vl2" ] && [ ! -f "$here/install.sh" ]; then
    dest=$here
else
    [ -n "${HOME:-}" ] || die "HOME is not set: name the folder to uninstall"
    dest=$HOME/Velmora
fi
[ -d "$dest" ] || die "no folder $dest"
dest=$(CDPATH='' cd -- "$dest" && pwd -P) || die "cannot enter the folder $dest"
# A folder already uninstalled can still be purged of what the player left.
if [ ! -f "$dest/vl2" ] && [ ! -f "$dest/Tallyfold" ] && { [ "$purge" = 0 ] || [ ! -f "$dest/vl2.ini" ]; }; then
    die "no Velmora installation in $dest"
fi

# A running player would write its files again at close and loses its
# program file under the show: it must be closed first.
if [ -f "$dest/.vl2.lock" ]; then
    held=0
    flock -n -E 75 "$dest/.vl2.lock" true 2>/dev/null || held=$?
    [ "$held" != 75 ] || die "the player is running from $dest: close it first"
fi

data=${XDG_DATA_HOME:-}
case $data in
/*) ;;
*) data=${HOME:-/nonexistent}/.local/share ;;
esac

# The launchers go only when they start the programs of this folder: another
# installation may have put its own there since.
tryexec_of() {
    sed -n 's/^TryExec=//p' "$1" | head -n 1 | sed -e 's/\\\\/\\/g'
}
kept_launchers=
for app in vl2 Tallyfold; do
    id=org.velmora.$app
    entry=$data/applications/$id.desktop
    [ -f "$entry" ] || continue
    if [ "$(tryexec_of "$entry")" != "$dest/$app" ]; then
        kept_launchers="$kept_launchers $id.desktop"
        continue
    fi
    rm -f -- "$entry" "$data/metainfo/$id.metainfo.xml" "$data"/icons/hicolor/*/apps/"$id".png \
        "$data"/icons/hicolor/*/apps/"$id".svg
done
if command -v update-desktop-database >/dev/null 2>&1 && [ -d "$data/applications" ]; then
    update-desktop-database -q "$data/applications" >/dev/null 2>&1 || true
fi
if command -v gtk-update-icon-cache >/dev/null 2>&1 && [ -f "$data/icons/hicolor/icon-theme.cache" ]; then
    gtk-update-icon-cache -q -f -t "$data/icons/hicolor" >/dev/null 2>&1 || true
fi

rm -f -- "$dest/vl2" "$dest/Tallyfold" "$dest/demovl.mp3" "$dest/uninstall.sh" "$dest/.vl2.lock"
rm -f -- "$dest"/.velmora-install.??????
if [ "$purge" = 1 ]; then
    rm -rf -- "$dest/programm"
    rm -f -- "$dest/vl2.ini" "$dest/vl2local.ini" "$dest/vl2midi.ini" "$dest"/.velmora-save-??????
fi
printf '%s\n' "Velmora removed from $dest"
[ -z "$kept_launchers" ] || printf '%s\n' "Kept the launchers of another installation:$kept_launchers"
if rmdir -- "$dest" 2>/dev/null; then
    printf '%s\n' "Removed the empty folder $dest"
elif [ "$purge" = 0 ] && { [ -e "$dest/vl2.ini" ] || [ -e "$dest/programm" ]; }; then
    printf '%s\n' "Kept the settings and programs in $dest (vl2.ini, programm/); remove them with --purge"
fi
