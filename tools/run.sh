#!/usr/bin/env bash
# Installs what is missing, builds the editor (release) and starts it. A demo save file is made
# in demo/ on the first run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake --preset release
cmake --build --preset release
mkdir -p demo
[ -f demo/quorvel-demo.sav ] || build/release/bin/make-demo-save demo/quorvel-demo.sav
echo "Demo save file: $(pwd)/demo/quorvel-demo.sav (open it with 打开(O))"
exec build/release/bin/quorvel-editor
