#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the plain suite (dev preset, warnings
# as errors), the same suite under AddressSanitizer and UBSan (asan preset), the same suite with the
# POSIX file layer on its portable ways alone (portable preset: every capability beyond POSIX off,
# docs/portability.md), and the fuzz target's corpus and bounded run (fuzz preset, clang); then the
# Windows build and its tests under Wine (tools/test-windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
for preset in dev asan portable fuzz; do
    echo "=== $preset"
    cmake --preset "$preset"
    cmake --build --preset "$preset"
    ctest --preset "$preset"
done
# The same suites cross-built for Windows and run under Wine, and the portable zip.
bash tools/test-windows.sh
