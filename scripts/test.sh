#!/bin/sh
# Checks the formatting of every C++ file, builds every test with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs them all under a virtual display (among them "fuzz.*", every fuzz target
# over its kept inputs, then ten seconds of inputs mutated from them), then builds the Release deliverables. The
# coverage-guided fuzz runs (a clang build of their own) are scripts/fuzz.sh's. Usage: scripts/test.sh [ctest arguments]
set -e
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
sh scripts/check-format.sh
JOBS=$(nproc)

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFERVANE_SANITIZE=ON -DFERVANE_BUILD_BENCH=OFF
cmake --build build/test --parallel "$JOBS"

if [ -z "$DISPLAY" ]; then
    xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir build/test --output-on-failure -j "$JOBS" "$@"
else
    ctest --test-dir build/test --output-on-failure -j "$JOBS" "$@"
fi

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DFERVANE_BUILD_TESTS=OFF
cmake --build build/release --parallel "$JOBS"
