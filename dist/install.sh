#!/bin/sh
# Installs Velmora for the person who runs it, from the folder this script
# stands in (the installable folder: the two programs, the demo track and
# share/ with the launchers, icons and AppStream metadata).
#
#   sh install.sh [--programs-only] [FOLDER]
#
# FOLDER (default ~/Velmora) receives vl2, Tallyfold, demovl.mp3 and
# uninstall.sh: the player keeps its settings (vl2.ini) and programs
# (programm/) beside itself, so the folder must be the user's own. The
# launchers, icons and metadata go to ${XDG_DATA_HOME:-~/.local/share}.
# --programs-only leaves the launchers out.
#
# Installing again updates the programs and never touches vl2.ini or
# programm/. Every file is written under a temporary name in its folder and
# renamed into place, so a player running from FOLDER keeps running.
set -eu

die() {
    printf '%s\n' "install: $*" >&2
    exit 1
}

launchers=1
while [ $# -gt 0 ]; do
    case $1 in
    --programs-only) launchers=0 ;;
    -h | --help)
        sed -n '2,17s/^# \{0,1\}//p' "$0"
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
for f in vl2 Tallyfold demovl.mp3 uninstall.sh; do
    [ -f "$here/$f" ] || die "$here/$f is missing: run this script from the installable folder"
done

[ -n "${HOME:-}" ] || die "HOME is not set: name the folder to install to"
dest=${1:-$HOME/Velmora}
[ -n "$dest" ] || die "the folder name is empty"

# A launcher names the folder in its Exec line, which is UTF-8 text of one
# line: such a name could never be started from the menu.
case $dest in
*"
"*) die "the folder name holds a line break: choose another folder" ;;
esac
if printf '%s' "$dest" | LC_ALL=C grep -q '[[:cntrl:]]'; then
    die "the folder name holds a control character: choose another folder"
fi
if ! printf '%s' "$dest" | iconv -f UTF-8 -t UTF-8 >/dev/null 2>&1; then
    die "the folder name is not UTF-8 text: choose another folder"
fi

mkdir -p -- "$dest" || die "cannot create the folder $dest"
dest=$(CDPATH='' cd -- "$dest" && pwd -P) || die "cannot enter the folder $dest"
[ "$dest" != "$here" ] || die "$dest is the installable folder itself: name another folder"
[ -w "$dest" ] || die "$dest is not writable for $(id -un): the player writes its settings and programs beside itself, so install to a folder of your own"

# Copies $1 to $2 with mode $3 through a temporary in the target's folder and
# a rename. An identical file is left alone.
tmp=
trap 'rm -f -- "$tmp"' EXIT
trap 'exit 130' INT TERM HUP
put() {
    if [ -f "$2" ] && cmp -s -- "$1" "$2"; then
        chmod "$3" -- "$2" 2>/dev/null || true
        return 0
    fi
    mkdir -p -- "$(dirname -- "$2")" || die "cannot create the folder for $2"
    tmp=$(mktemp -- "$(dirname -- "$2")/.velmora-install.XXXXXX") || die "cannot write in the folder of $2"
    cp -- "$1" "$tmp" || die "cannot copy $1 to $(dirname -- "$2") (disk full?)"
    chmod "$3" -- "$tmp"
    mv -fT -- "$tmp" "$2" || die "cannot replace $2"
    tmp=
}

put "$here/vl2" "$dest/vl2" 755
put "$here/Tallyfold" "$dest/Tallyfold" 755
put "$here/demovl.mp3" "$dest/demovl.mp3" 644
put "$here/uninstall.sh" "$dest/uninstall.sh" 644
printf '%s\n' "Velmora installed in $dest"

[ "$launchers" = 1 ] || exit 0

data=${XDG_DATA_HOME:-}
case $data in
/*) ;;
*) data=$HOME/.local/share ;;
esac

# An Exec argument in double quotes: ", `, $ and \ take a backslash; then
# every backslash is doubled for the desktop file's string escapes, and a
# percent sign, which would start a field code, is doubled too.
exec_arg() {
    printf '%s' "$1" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g' -e 's/%/%%/g'
}
# A plain string value: only the backslash is escaped.
string_value() {
    printf '%s' "$1" | sed -e 's/\\/\\\\/g'
}

for app in vl2 Tallyfold; do
    id=org.velmora.$app
    tmpl=$here/share/applications/$id.desktop.in
    [ -f "$tmpl" ] || die "$tmpl is missing"
    entry=$(mktemp) || die "cannot make a temporary file"
    VELMORA_EXEC="\"$(exec_arg "$dest/$app")\"" VELMORA_TRYEXEC=$(string_value "$dest/$app") awk '
        function put(s, key, value,   out, i) {
            out = ""
            while ((i = index(s, key)) > 0) {
                out = out substr(s, 1, i - 1) value
                s = substr(s, i + length(key))
            }
            return out s
        }
        {
            $0 = put($0, "@VELMORA_EXEC@", ENVIRON["VELMORA_EXEC"])
            print put($0, "@VELMORA_TRYEXEC@", ENVIRON["VELMORA_TRYEXEC"])
        }' "$tmpl" >"$entry" || { rm -f -- "$entry"; die "cannot write the launcher of $app"; }
    put "$entry" "$data/applications/$id.desktop" 644
    rm -f -- "$entry"
    put "$here/share/metainfo/$id.metainfo.xml" "$data/metainfo/$id.metainfo.xml" 644
    for icon in "$here"/share/icons/hicolor/*/apps/"$id".*; do
        [ -f "$icon" ] || die "no icon for $app in $here/share/icons"
        put "$icon" "$data/icons/hicolor/${icon#"$here/share/icons/hicolor/"}" 644
    done
done

# The menus see new launchers by themselves; these caches only speed them up.
if command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database -q "$data/applications" >/dev/null 2>&1 || true
fi
if command -v gtk-update-icon-cache >/dev/null 2>&1; then
    gtk-update-icon-cache -q -f -t "$data/icons/hicolor" >/dev/null 2>&1 || true
fi
printf '%s\n' "Launchers for Velmora and Tallyfold added to the applications menu ($data/applications)"
# The command to paste into a shell: the path in single quotes.
printf "Uninstall with: sh '%s'\n" "$(printf '%s' "$dest/uninstall.sh" | sed "s/'/'\\\\''/g")"
