#!/bin/sh
# Builds the two programs and installs them for the person running this:
#
#   sh tools/install.sh [--programs-only] [FOLDER]
#
# FOLDER (default ~/Velmora) receives vl2, Tallyfold and demovl.mp3; the
# launchers, icons and metadata go to the user's applications menu. Installing
# again updates the programs and keeps vl2.ini and programm/. Remove with
# sh tools/uninstall.sh [--purge] [FOLDER]. See dist/install.sh.
set -eu
root=$(CDPATH='' cd -- "$(dirname -- "$0")/.." && pwd -P)
sh "$root/tools/setup.sh" installable
# The installable folder, the same as in the .tar.gz.
rm -rf "$root/build/installable"
cmake --install "$root/build" --prefix "$root/build/installable" --component folder --strip >/dev/null
exec sh "$root/build/installable/install.sh" "$@"
