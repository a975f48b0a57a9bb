#!/usr/bin/env bash
# The build of Qt for Windows as the test command shows it (tools/windows-qt-progress.sh, the first
# argument): everything in the log, on the terminal a header that names the log, the steps, the
# compiling's progress, errors and the last line, never a compiler warning; nothing at all when Qt
# comes from the cache.
set -euo pipefail
progress=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "windows-qt-progress: $*"
    exit 1
}
has() { grep -qF -- "$1" <<<"$2" || fail "no \"$1\" in:"$'\n'"$2"; }

# Qt in the cache: the build script writes nothing on its standard error.
out=$(bash "$progress" "$work/cached.log" </dev/null)
[ -z "$out" ] || fail "printed for a Qt in the cache: $out"
[ ! -e "$work/cached.log" ] || fail "wrote a log for a Qt in the cache"

# A build: the source fetched, configured, 20 steps compiled with a warning among them, installed.
{
    echo "Get:1 http://deb.debian.org/debian bookworm InRelease [151 kB]"
    echo "dpkg-source: warning: unexpected end of diff 'qt6-base/debian/patches/cve-2023-24607.patch'"
    echo "'/usr/bin/cmake' '-DQT_HOST_PATH=/usr' '-G' 'Ninja'"
    echo "-- The CXX compiler identification is GNU 12.0.0"
    for n in $(seq 1 20); do
        echo "[$n/20] Building CXX object src/corelib/CMakeFiles/Core.dir/part$n.cpp.obj"
        [ "$n" = 7 ] && echo "qstring.cpp:12:5: warning: unused variable 'x' [-Wunused-variable]"
    done
    echo "-- Install configuration: \"Release\""
    echo "-- Installing: /cache/qt6-mingw-0.partial/bin/Qt6Core.dll"
    echo "build-windows-qt: Qt 6.4.2+dfsg-10 for MinGW built in 612 s with 4 jobs: /cache/qt6-mingw-0"
} >"$work/build"
out=$(bash "$progress" "$work/build.log" <"$work/build")
cmp -s "$work/build" "$work/build.log" || fail "the log is not the whole output"
first=$(head -n 1 <<<"$out")
has "building Qt for Windows (once, cached)" "$first"
has "$work/build.log" "$first"
if grep -q 'warning:' <<<"$out"; then fail "a warning reached the terminal:"$'\n'"$out"; fi
for line in "Qt for Windows: fetching" "Qt for Windows: configuring" "compiling 0 % (1/20)" \
    "compiling 50 % (10/20)" "compiling 100 % (20/20)" "Qt for Windows: installing" \
    "build-windows-qt: Qt 6.4.2+dfsg-10 for MinGW built in 612 s with 4 jobs"; do
    has "$line" "$out"
done
[ "$(grep -c 'compiling' <<<"$out")" = 11 ] || fail "not one line every 10 %:"$'\n'"$out"

# A failed step: what failed is on the terminal.
printf '%s\n' "[1/3] Building CXX object a.cpp.obj" "FAILED: src/a.cpp.obj" "a.cpp:3:1: error: expected ';'" \
    "ninja: build stopped: subcommand failed." >"$work/failed"
out=$(bash "$progress" "$work/failed.log" <"$work/failed")
for line in "FAILED: src/a.cpp.obj" "a.cpp:3:1: error: expected ';'" "ninja: build stopped"; do
    has "$line" "$out"
done
echo "the Qt build shows its progress and keeps its output in the log"
