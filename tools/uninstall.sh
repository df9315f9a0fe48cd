#!/bin/sh
# Removes an installation made by tools/install.sh: the programs and the
# launchers. The operator's settings and programs stay unless --purge is given.
#
#   sh tools/uninstall.sh [--purge] [FOLDER]
set -eu
exec sh "$(dirname -- "$0")/../dist/uninstall.sh" "$@"
