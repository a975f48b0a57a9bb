#!/usr/bin/env bash
# The Windows program from its portable zip, under Wine on a virtual X server with the Windows
# platform plugin, opening a demo save given as its argument; saves a screenshot of the screen.
# Usage: tools/screenshot-windows.sh [OUTPUT.png] [FILE]   (after tools/test-windows.sh built the zip)
# FILE is the argument given to the program, by default the demo save game1.sav beside it. The demo
# has a history with one copy of an earlier content: "存档修改器备份\game1.sav 2026-12-22 110000.sav"
# opens with the question whether to restore it.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/screenshot-windows.png}")
argument=${2:-game1.sav}
build=build/windows
zip=$(realpath "$(ls "$build"/quorvel-editor-*-win64.zip | head -n1)")
work=$(mktemp -d)
export WINEPREFIX=${WINEPREFIX:-$(pwd)/$build/wine-screenshot} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
[ -f "$WINEPREFIX/system.reg" ] || { wineboot --init </dev/null; wineserver -w; }
# Wine draws the window's caption itself, in Tahoma, which has no Chinese; Windows links its
# caption font to a Chinese one (Microsoft YaHei). A CJK font in Tahoma's place does the same here.
wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Tahoma /d "Noto Sans CJK SC" /f >/dev/null 2>&1
(cd "$work" && cmake -E tar xf "$zip")
folder=$(ls -d "$work"/quorvel-editor-*-win64)
wine "$build/bin/make-demo-save.exe" "$work/game1.sav" --history </dev/null

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$editor" 2>/dev/null || true; wineserver -k 2>/dev/null || true; kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
sleep 1
# Wine's own desktop window fills the screen, so the program's window gets its Windows frame
# (caption, icon, close button) and its position as on Windows.
(cd "$work" && DISPLAY=$display wine explorer /desktop=quorvel,800x600 "$folder/quorvel-editor.exe" "$argument" \
    </dev/null) &
editor=$!
sleep 8
DISPLAY=$display import -window root "$out"
echo "$out"
