#!/bin/sh
# Configures and builds the sanitized test build (build/test), which also holds the fuzz targets: every test
# program and fuzz target, or only the targets named. Usage: scripts/test-build.sh [targets]
#
# It is clang's: its programs start with half the page faults of GCC's (GCC's address sanitizer guards each of
# the undefined-behaviour sanitizer's ~1.6 million data records as a global, all registered at every start), it
# compiles the framework in less memory, and libFuzzer is clang's.
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFERVANE_SANITIZE=ON -DFERVANE_FUZZ=ON \
    -DFERVANE_BUILD_BENCH=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
if [ $# -gt 0 ]; then
    cmake --build build/test --parallel "$(nproc)" --target "$@"
else
    cmake --build build/test --parallel "$(nproc)"
fi
