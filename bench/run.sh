#!/usr/bin/env bash
# Builds the benchmarks (preset "bench") and runs them all: the handlers' micro-benchmarks, then
# start-up, peak memory and the 256 MiB file, each beside its floor.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake --preset bench >/dev/null
cmake --build --preset bench
build/bench/bin/bench-editor --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
build/bench/bin/bench-system "${1:-15}"
