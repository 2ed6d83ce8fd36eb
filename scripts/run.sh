#!/bin/sh
# Builds the Release deliverables (standalone program and VST3 plug-in) and starts the standalone program.
set -e
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DFERVANE_BUILD_TESTS=OFF
cmake --build build/release --parallel "$(nproc)"
exec "build/release/targets/Fervane5_artefacts/Release/Standalone/Fervane 5" "$@"
