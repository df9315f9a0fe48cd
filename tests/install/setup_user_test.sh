#!/usr/bin/env bash
# tools/setup.sh for a normal user and for root, on a scratch tree holding the
# real script, a package list with one package that is not installed, and a
# small project to build. apt-get and sudo are stand-ins that write down how
# they were called; a PATH without sudo is a machine where sudo is missing.
set -euo pipefail
SRC=$1
WORK=$(mktemp -d /tmp/vl2setup.XXXXXX)
chmod 755 "$WORK"
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
RUN_AS="setpriv --reuid=65534 --regid=65534 --clear-groups"
MISSING=velmora-test-package-not-installed

# Every command of the system but sudo and apt-get.
mkdir "$WORK/bin" "$WORK/fake"
for f in /usr/local/bin/* /usr/bin/* /bin/* /usr/sbin/* /sbin/*; do
    n=${f##*/}
    case $n in sudo | apt-get) continue ;; esac
    [ -e "$WORK/bin/$n" ] || ln -s "$f" "$WORK/bin/$n"
done
cat >"$WORK/fake/sudo" <<EOF
#!/bin/sh
echo "sudo \$*" >>"$WORK/calls"
EOF
cat >"$WORK/fake/apt-get" <<EOF
#!/bin/sh
echo "apt-get \$*" >>"$WORK/calls"
EOF
chmod 755 "$WORK/fake/sudo" "$WORK/fake/apt-get"
touch "$WORK/calls"
chmod 666 "$WORK/calls"

# A tree to set up: packages.txt names $2 (and coreutils, always there).
make_tree() {
    local t=$WORK/$1
    mkdir -p "$t/tools"
    cp "$SRC/tools/setup.sh" "$t/tools/"
    printf '# test\ncoreutils\n%s\n' "$2" >"$t/tools/packages.txt"
    cat >"$t/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(setuptest NONE)
add_custom_target(first ALL COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/first)
add_custom_target(second ALL COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/second)
EOF
    chown -R 65534:65534 "$t"
    echo "$t"
}

# run NAME USER PATH [TARGET...]: runs the tree's setup.sh, output in NAME.log;
# its code goes to CODE.
run() {
    local name=$1 user=$2 path=$3
    shift 3
    : >"$WORK/calls"
    CODE=0
    if [ "$user" = root ]; then
        env -i HOME="$WORK" PATH="$path" sh "$WORK/$name/tools/setup.sh" "$@" >"$WORK/$name.log" 2>&1 || CODE=$?
    else
        $RUN_AS env -i HOME="$WORK" PATH="$path" sh "$WORK/$name/tools/setup.sh" "$@" >"$WORK/$name.log" 2>&1 || CODE=$?
    fi
}

# A user without sudo: the missing package and the command are named, the
# build does not start.
T=$(make_tree nosudo "$MISSING")
run nosudo user "$WORK/bin"
[ "$CODE" != 0 ] || fail "no sudo: setup.sh went on without the packages"
grep -q "$MISSING" "$WORK/nosudo.log" || { cat "$WORK/nosudo.log"; fail "no sudo: the missing package is not named"; }
grep -q "apt-get install --no-install-recommends $MISSING" "$WORK/nosudo.log" ||
    { cat "$WORK/nosudo.log"; fail "no sudo: the command to install it is not given"; }
grep -q coreutils "$WORK/nosudo.log" && fail "no sudo: an installed package is named as missing"
[ ! -e "$T/build" ] || fail "no sudo: the build started"
[ ! -s "$WORK/calls" ] || fail "no sudo: something was called: $(cat "$WORK/calls")"

# A user with sudo: the install goes through sudo, then the targets named are
# built, and only those.
T=$(make_tree withsudo "$MISSING")
run withsudo user "$WORK/fake:$WORK/bin" first
[ "$CODE" = 0 ] || { cat "$WORK/withsudo.log"; fail "with sudo: setup.sh failed"; }
grep -qx "sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq" "$WORK/calls" ||
    fail "with sudo: no package lists update through sudo: $(cat "$WORK/calls")"
grep -qx "sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $MISSING" "$WORK/calls" ||
    fail "with sudo: the package was not installed through sudo: $(cat "$WORK/calls")"
[ -e "$T/build/first" ] || fail "with sudo: the target named was not built"
[ ! -e "$T/build/second" ] || fail "with sudo: a target not named was built"

# A user with nothing missing needs neither sudo nor root.
T=$(make_tree complete "")
run complete user "$WORK/bin"
[ "$CODE" = 0 ] || { cat "$WORK/complete.log"; fail "nothing missing: setup.sh failed as a user"; }
[ -e "$T/build/first" ] && [ -e "$T/build/second" ] || fail "nothing missing: not everything was built"

# Root installs directly, as before.
T=$(make_tree asroot "$MISSING")
run asroot root "$WORK/fake:$WORK/bin"
[ "$CODE" = 0 ] || { cat "$WORK/asroot.log"; fail "root: setup.sh failed"; }
grep -qx "apt-get install -y -qq --no-install-recommends $MISSING" "$WORK/calls" ||
    fail "root: apt-get was not called directly: $(cat "$WORK/calls")"
grep -q '^sudo' "$WORK/calls" && fail "root: sudo was used"
[ -e "$T/build/second" ] || fail "root: not built"
echo "setup.sh: user without sudo stops with the command, user with sudo and root install, targets honoured"
