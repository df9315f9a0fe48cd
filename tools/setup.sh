#!/bin/sh
# Installs the Debian packages that are missing, then configures and builds
# into build/. Safe to run again: installed packages are skipped and the
# build is incremental.
set -eu
cd "$(dirname "$0")/.."

missing=""
for p in $(grep -v '^#' tools/packages.txt); do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing="$missing $p"
    fi
done
if [ -n "$missing" ]; then
    echo "Installing:$missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    # shellcheck disable=SC2086
    apt-get install -y -qq --no-install-recommends $missing
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
