#!/bin/sh
# Installs the Debian packages it needs, builds the fuzz targets of tests/fuzz (in the sanitized test build,
# scripts/test-build.sh) and runs each over its seed corpus and what earlier runs found (kept in build/fuzz), for
# SECONDS seconds each (default 10).
# Usage: scripts/fuzz.sh [SECONDS] [target names, e.g. HostState JsonReader]
#        scripts/fuzz.sh --build-only   (builds the targets, runs none)
# FUZZ_PARALLEL=N runs N targets at a time (default 1, one after another, stopping at the first finding; "all":
# every target at once); side by side every target runs to its end and the script fails if any of them found
# something.
set -e
cd "$(dirname "$0")/.."
BUILD_ONLY=no
if [ "${1:-}" = --build-only ]; then
    BUILD_ONLY=yes
    shift
fi
SECONDS_EACH=${1:-10}
[ $# -gt 0 ] && shift
PARALLEL=${FUZZ_PARALLEL:-1}

run_one() {
    name=$1
    found="build/fuzz/found/$name"
    mkdir -p "$found"
    echo "== fuzz_$name ($SECONDS_EACH s)"
    # A crash leaves its input in build/fuzz/ (crash-*); it joins tests/fuzz/corpus/$name once mended.
    log="build/fuzz/found/$name.log"
    # Each run gets an X server and a HOME of its own (the test launcher's), so no run reaches a display or
    # folders that something else owns. New inputs go to $found; the kept corpus is only read.
    if ! DISPLAY="${DISPLAY:-:0}" sh tests/run_isolated.sh "$PWD/build/test/tests/fuzz/fuzz_$name" \
        -dict="$PWD/tests/fuzz/dict/$name.dict" -max_total_time="$SECONDS_EACH" -timeout=30 -rss_limit_mb=4096 \
        -print_final_stats=1 -artifact_prefix="$PWD/build/fuzz/" "$PWD/$found" "$PWD/tests/fuzz/corpus/$name" \
        >"$log" 2>&1; then
        echo "== fuzz_$name found something:"
        tail -n 60 "$log"
        return 1
    fi
    echo "== fuzz_$name: $(grep -E "^#[0-9]+ +DONE|stat::number_of_executed_units" "$log" | tr '\n' ' ')"
}

# The side-by-side runs come back here with one target each, past the build.
if [ "${FERVANE_FUZZ_ONE:-}" = 1 ]; then
    run_one "$1"
    exit
fi

sh scripts/install-deps.sh

sh scripts/test-build.sh fervane_fuzz
[ $BUILD_ONLY = yes ] && exit 0

TARGETS=${*:-$(cd tests/fuzz/corpus && ls)}
[ "$PARALLEL" = all ] && PARALLEL=$(printf '%s\n' $TARGETS | wc -l)
if [ "$PARALLEL" -gt 1 ]; then
    printf '%s\n' $TARGETS | FERVANE_FUZZ_ONE=1 xargs -P "$PARALLEL" -I NAME sh scripts/fuzz.sh "$SECONDS_EACH" NAME
else
    for name in $TARGETS; do
        run_one "$name"
    done
fi
