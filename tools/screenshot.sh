#!/usr/bin/env bash
# Starts the editor under a virtual X server and saves a screenshot of the whole screen.
# Usage: tools/screenshot.sh [OUTPUT.png] [SCALE] [FILE]   (SCALE sets QT_SCALE_FACTOR, default 1;
# FILE is opened at start, as the command line opens it: a copy from a history asks its question)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/screenshot.png}
scale=${2:-1}
file=("${@:3}")
exe=build/release/bin/quorvel-editor
[ -x "$exe" ] || exe=build/dev/bin/quorvel-editor
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$editor" "$xvfb" 2>/dev/null || true' EXIT
sleep 1
DISPLAY=$display QT_SCALE_FACTOR=$scale "$exe" "${file[@]}" &
editor=$!
sleep 3
DISPLAY=$display import -window root "$out"
echo "$out"
