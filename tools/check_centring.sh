#!/usr/bin/env bash
# Starts the editor under a virtual X server with a window manager (openbox) and checks that the
# whole window, its frame included, is centred on the screen. Prints the frame and the screen's
# centre; exits 1 when the frame's centre is more than one pixel off.
set -euo pipefail
cd "$(dirname "$0")/.."
exe=build/release/bin/quorvel-editor
[ -x "$exe" ] || exe=build/dev/bin/quorvel-editor
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "${editor:-}" "${wm:-}" "$xvfb" 2>/dev/null || true' EXIT
export DISPLAY=$display
sleep 1
openbox >/dev/null 2>&1 &
wm=$!
sleep 1
"$exe" >/dev/null 2>&1 &
editor=$!
id=$(timeout 20 xdotool search --sync --onlyvisible --name 'Quorvel' | head -1)
# The window manager states its frame; the editor centres the frame once it is known.
for _ in $(seq 50); do
    xprop -id "$id" _NET_FRAME_EXTENTS | grep -q '=' && break
    sleep 0.1
done
sleep 1
read -r left right top bottom < <(xprop -id "$id" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
x=$(xwininfo -id "$id" | awk '/Absolute upper-left X/ {print $4}')
y=$(xwininfo -id "$id" | awk '/Absolute upper-left Y/ {print $4}')
w=$(xwininfo -id "$id" | awk '/Width/ {print $2}')
h=$(xwininfo -id "$id" | awk '/Height/ {print $2}')
fx=$((x - left)) fy=$((y - top)) fw=$((w + left + right)) fh=$((h + top + bottom))
echo "frame ${fw}x${fh} at ${fx},${fy}; its centre $((2 * fx + fw))/2,$((2 * fy + fh))/2; screen centre 800/2,600/2"
dx=$((2 * fx + fw - 800)) dy=$((2 * fy + fh - 600))
[ "${dx#-}" -le 2 ] && [ "${dy#-}" -le 2 ]
