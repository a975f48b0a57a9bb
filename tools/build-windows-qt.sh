#!/usr/bin/env bash
# Builds Qt's qtbase for 64-bit Windows (MinGW-w64) from Debian's own qt6-base source package, the
# same version as the host's Qt (its moc, rcc and uic are the host tools of the cross build), and
# installs it in the user's cache, outside the clone:
#   ${XDG_CACHE_HOME:-$HOME/.cache}/quorvel-editor/qt6-mingw-<hash>
# The hash covers this script, the toolchain file and the source package version, so the build runs
# again only when the install is missing or one of them changed. Prints the install folder on
# stdout (the build log goes to stderr). Jobs: QUORVEL_JOBS, by default the cores up to 6.
set -euo pipefail
project="$(cd "$(dirname "$0")/.." && pwd)"
toolchain="$project/cmake/mingw-w64-x86_64.cmake"
version="$(dpkg-query -W -f='${source:Version}' qt6-base-dev)"
hash="$( (cat "$project/tools/build-windows-qt.sh" "$toolchain"; echo "qt6-base $version") | sha256sum | cut -c1-16)"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/quorvel-editor"
prefix="$cache/qt6-mingw-$hash"
if [ -f "$prefix/lib/cmake/Qt6/Qt6Config.cmake" ]; then
    echo "$prefix"
    exit 0
fi

mkdir -p "$cache"
exec 9>"$cache/qt6-mingw.lock"
flock 9 # a second run waits for the first one's build and then uses it
if [ -f "$prefix/lib/cmake/Qt6/Qt6Config.cmake" ]; then
    echo "$prefix"
    exit 0
fi

jobs="${QUORVEL_JOBS:-$(nproc)}"
[ "$jobs" -gt 6 ] && [ -z "${QUORVEL_JOBS:-}" ] && jobs=6
work="$cache/qt6-mingw-$hash.work"
rm -rf "$work" "$prefix.partial"
mkdir -p "$work/apt/sources.list.d" "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/src"

# A private apt state with deb-src entries for the archive this machine already uses: each
# deb822 stanza of the system's debian.sources (or each one-line deb entry of sources.list)
# repeated as deb-src with the same URIs, suites, components and key. The system's own apt state is
# not touched.
{
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        awk 'BEGIN { RS = ""; FS = "\n" }
             {
                 deb = 0; out = ""
                 for (i = 1; i <= NF; i++) {
                     if ($i ~ /^Types:/ && $i ~ /[[:space:]]deb([[:space:]]|$)/) deb = 1
                     if ($i ~ /^(URIs|Suites|Components|Signed-By):/) out = out $i "\n"
                 }
                 if (deb) printf "Types: deb-src\n%s\n", out
             }' /etc/apt/sources.list.d/debian.sources
    elif [ -f /etc/apt/sources.list ]; then
        sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list
    fi
} >"$work/apt/sources.list.d/source.sources"
if ! grep -q deb-src "$work/apt/sources.list.d/source.sources"; then
    echo "build-windows-qt: no deb entry in /etc/apt/sources.list.d/debian.sources or /etc/apt/sources.list" >&2
    exit 1
fi
apt_private=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$work/apt/sources.list.d"
    -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache" -o APT::Sandbox::User=root)
start=$(date +%s)
{
    apt-get "${apt_private[@]}" update
    (cd "$work/src" && apt-get "${apt_private[@]}" source --only-source "qt6-base=$version")
} >&2
source_dir="$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' | head -n1)"

# Only what the editor and its tests use: Core, Gui, Widgets, Test, the windows platform plugin
# and its style. Direct2D stays on: without it the windows platform plugin of 6.4.2 fails to link.
mkdir -p "$work/build"
(
    cd "$work/build"
    "$source_dir/configure" -prefix "$prefix" -release -shared -xplatform win32-g++ -qt-host-path /usr \
        -nomake tests -nomake examples -no-opengl -no-dbus -no-icu -no-openssl -no-feature-vulkan \
        -qt-zlib -qt-libpng -qt-libjpeg -qt-pcre -qt-harfbuzz -qt-freetype \
        -no-feature-sql -no-feature-network -no-feature-printsupport -no-feature-concurrent \
        -no-feature-xml -no-feature-tabletevent \
        -- -G Ninja "-DCMAKE_TOOLCHAIN_FILE=$toolchain" -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
    cmake --build . --parallel "$jobs"
    cmake --install . --prefix "$prefix.partial"
) >&2
mv "$prefix.partial" "$prefix"
rm -rf "$work"
echo "build-windows-qt: Qt $version for MinGW built in $(($(date +%s) - start)) s with $jobs jobs: $prefix" >&2
echo "$prefix"
