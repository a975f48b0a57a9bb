#!/usr/bin/env bash
# The Windows build and its tests: installs what is missing (tools/debian-packages.txt and
# tools/debian-packages-windows.txt), builds Qt for MinGW once from Debian's source (cached outside
# the clone, see tools/build-windows-qt.sh), cross-builds the windows preset, runs its tests under
# Wine and builds the portable zip build/windows/quorvel-editor-<version>-win64.zip.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
bash tools/setup.sh tools/debian-packages-windows.txt
seconds() { echo $(($(date +%s) - $1)); }

start=$(date +%s)
QUORVEL_QT_WINDOWS=$(bash tools/build-windows-qt.sh)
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
