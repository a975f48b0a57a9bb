#!/usr/bin/env bash
# The Windows build and its tests: installs what is missing (tools/debian-packages.txt and
# tools/debian-packages-windows.txt), builds Qt for MinGW once from Debian's source (cached outside
# the clone, see tools/build-windows-qt.sh; its output in build/windows-qt.log), cross-builds the
# windows preset, runs its tests under Wine and builds the portable zip
# build/windows/quorvel-editor-<version>-win64.zip.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
bash tools/setup.sh tools/debian-packages-windows.txt
seconds() { echo $(($(date +%s) - $1)); }

start=$(date +%s)
# The first run builds Qt (about 10 minutes on 4 cores): its output goes to a log, its progress to
# the terminal (tools/windows-qt-progress.sh). The script prints the install folder on stdout.
qt_log=$(pwd)/build/windows-qt.log
prefix=$(mktemp)
trap 'rm -f "$prefix"' EXIT
mkdir -p build
if ! bash tools/build-windows-qt.sh 2>&1 >"$prefix" | bash tools/windows-qt-progress.sh "$qt_log"; then
    echo "=== windows: building Qt for Windows failed; the end of $qt_log:" >&2
    tail -n 40 "$qt_log" >&2
    exit 1
fi
QUORVEL_QT_WINDOWS=$(cat "$prefix")
export QUORVEL_QT_WINDOWS
echo "=== windows: Qt for MinGW in $QUORVEL_QT_WINDOWS ($(seconds "$start") s)"

start=$(date +%s)
cmake --preset windows
cmake --build --preset windows
echo "=== windows: editor and tests built ($(seconds "$start") s)"

start=$(date +%s)
ctest --preset windows
echo "=== windows: tests under Wine passed ($(seconds "$start") s)"

(cd build/windows && cpack -G ZIP)
echo "=== windows: $(ls "$(pwd)"/build/windows/quorvel-editor-*-win64.zip)"
