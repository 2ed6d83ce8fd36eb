#!/bin/sh
# Builds the Release deliverables (standalone program and VST3 plug-in) and starts the standalone program.
set -e
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
sh scripts/release-build.sh
exec "build/release/targets/Fervane5_artefacts/Release/Standalone/Fervane 5" "$@"
