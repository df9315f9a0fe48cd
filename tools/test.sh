#!/bin/sh
# Sets up, builds and runs every test.
set -eu
cd "$(dirname "$0")/.."
sh tools/setup.sh
cd build
ctest --output-on-failure -j"$(nproc)"
