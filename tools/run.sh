#!/bin/sh
# Sets up, builds and starts the player.
set -eu
cd "$(dirname "$0")/.."
sh tools/setup.sh
exec build/AppDir/vl2
