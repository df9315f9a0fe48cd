#!/bin/sh
# Installs the Debian packages that are missing, then configures and builds
# into build/. Safe to run again: installed packages are skipped and the
# build is incremental.
#
#   sh tools/setup.sh [TARGET...]
#
# Builds everything, or only the targets named. As root the packages are
# installed directly; as another user through sudo when it is there, and
# otherwise the script names the packages and the command and stops.
set -eu
cd "$(dirname "$0")/.."

missing=""
for p in $(grep -v '^#' tools/packages.txt); do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing="$missing $p"
    fi
done
if [ -n "$missing" ]; then
    if [ "$(id -u)" = 0 ]; then
        as_root=""
    elif command -v sudo >/dev/null 2>&1; then
        as_root="sudo"
    else
        echo "These Debian packages are missing:$missing" >&2
        echo "Installing them needs root, and sudo is not installed. Install them as root:" >&2
        echo "  su -c 'apt-get update && apt-get install --no-install-recommends$missing'" >&2
        echo "then run this command again." >&2
        exit 1
    fi
    echo "Installing${as_root:+ with $as_root}:$missing"
    # sudo starts the command with a clean environment: the variable goes
    # through env.
    $as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    # shellcheck disable=SC2086
    $as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if [ $# -gt 0 ]; then
    cmake --build build -j"$(nproc)" --target "$@"
else
    cmake --build build -j"$(nproc)"
fi
