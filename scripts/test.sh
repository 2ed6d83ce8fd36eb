#!/bin/sh
# Checks the formatting of every C++ file, builds every test and fuzz target with AddressSanitizer and
# UndefinedBehaviorSanitizer (scripts/test-build.sh) and runs the tests under a virtual display (among them
# "fuzz.*", every fuzz target over its kept inputs, then ten seconds of inputs mutated from them), and builds the
# Release deliverables. The coverage-guided fuzz runs are scripts/fuzz.sh's. Usage: scripts/test.sh [ctest arguments]
#
# The Release build runs beside the tests, at the lowest priority: many tests spend their time waiting (on
# timers, windows, the JACK and service stand-ins), and the build takes the processor time they leave, so on a
# machine with few cores the whole takes little more than the tests. Its output follows the tests'.
set -e
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
sh scripts/check-format.sh
JOBS=$(nproc)

sh scripts/test-build.sh

beside_log=build/beside-tests.log
# In a process group of its own, so an interrupted run ends the build too.
setsid nice -n 19 sh scripts/release-build.sh >"$beside_log" 2>&1 &
beside=$!
trap 'kill -- -$beside 2>/dev/null; exit 130' INT TERM

tests=0
# The shared server of the programs that open no window: without GLX, which nothing here uses, and without a
# reset (and a new keymap) whenever its last client leaves (tests/run_isolated.sh starts the others alike).
if [ -z "$DISPLAY" ]; then
    xvfb-run -a -s "-screen 0 1280x1024x24 -extension GLX -noreset" ctest --test-dir build/test --output-on-failure -j "$JOBS" "$@" || tests=$?
else
    ctest --test-dir build/test --output-on-failure -j "$JOBS" "$@" || tests=$?
fi

built=0
wait $beside || built=$?
echo "== The Release build beside the tests ($beside_log):"
cat "$beside_log"
[ $built -eq 0 ] || echo "== The Release build beside the tests failed" >&2
[ $tests -eq 0 ] && [ $built -eq 0 ]
