#!/bin/sh
# Checks the formatting of the changed lines, builds every test with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs them all under a virtual display, runs the fuzz targets briefly,
# then builds the Release deliverables. Usage: scripts/test.sh [ctest arguments]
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

# The fuzz targets over their seeds and 10 s each. JSON reader and service replies stay out until the
# framework's JSON number overflow and double-to-int conversion are dealt with (they stop those two at once),
# library files until a name that is not valid UTF-8 survives its own stream, preset files until the
# framework's XML parser's overflow on a damaged file is dealt with.
sh scripts/fuzz.sh 10 HostState SettingsFile Archive

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DFERVANE_BUILD_TESTS=OFF
cmake --build build/release --parallel "$JOBS"
