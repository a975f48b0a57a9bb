#!/usr/bin/env bash
# Builds the benchmarks (preset "bench") and runs them all: the handlers' micro-benchmarks; start-up,
# peak memory and the 256 MiB file, each beside its floor; and the instructions of the start-up
# probes up to their first paint under callgrind, offscreen and on an X server (Xvfb).
# Usage: bench/run.sh [ROUNDS]   (whole-process rounds, at least 15; default 21)
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake --preset bench >/dev/null
cmake --build --preset bench
bin=build/bench/bin

echo "$(date -u +%F) $(nproc) CPUs, load average $(cut -d' ' -f1-3 /proc/loadavg)," \
    "$(fc-list : family | sort -u | wc -l) font families installed"
"$bin/bench-editor" --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
"$bin/bench-system" "${1:-21}"

# The probe dumps callgrind's count at the first paint into <out>.1; the teardown goes to <out>.
# A count repeats within a few tenths of a per cent, so each is the median of three runs.
first_paint() { # platform probe
    local dir n
    dir=$(mktemp -d)
    for n in 1 2 3; do
        QT_QPA_PLATFORM=$1 valgrind --tool=callgrind --callgrind-out-file="$dir/$n" "$bin/$2" >/dev/null 2>&1
        awk '/^totals:/ {print $2}' "$dir/$n.1"
    done | sort -n | awk '{v[NR] = $1} END {printf "%7.1f M [%5.1f – %5.1f]", v[2] / 1e6, v[1] / 1e6, v[3] / 1e6}'
    rm -rf "$dir"
}

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
sleep 1
export DISPLAY=$display

echo
echo "instructions to first paint (callgrind), median of 3 [min – max]"
printf '  %-44s %-26s %s\n' "" offscreen "X11 (Xvfb)"
editor=$(first_paint offscreen startup-probe-editor)
floor=$(first_paint offscreen startup-probe-floor)
printf '  %-44s %-26s %s\n' editor "$editor" "$(first_paint xcb startup-probe-editor)"
printf '  %-44s %-26s %s\n' "floor: menu bar, Chinese label, link label" "$floor" "$(first_paint xcb startup-probe-floor)"
printf '  %-44s %-26s\n' "window with one Chinese label" "$(first_paint offscreen startup-probe-label)"
printf '  %-44s %-26s\n' "bare window" "$(first_paint offscreen startup-probe-bare)"
awk -v e="${editor%% M*}" -v f="${floor%% M*}" 'BEGIN {
    printf "  editor / floor %.3f\n  goal: editor offscreen <= 100 M: %.1f M, %s\n", e / f, e, e <= 100 ? "met" : "MISSED" }'
