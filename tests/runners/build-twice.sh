#!/bin/sh
# Configures and builds in a fresh folder, then configures and builds again: the second build must report no
# work. Builds only what a configure writes or rewrites feeds (the framework's patched VST3 wrapper and the
# embedded files), which is what used to recompile after every configure.
# Usage: build-twice.sh <source folder>
set -eu
source_folder=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/build-twice.XXXXXX")
trap 'rm -rf "$work"' EXIT
export CCACHE_DISABLE=1

configure() {
    cmake -S "$source_folder" -B "$work" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFERVANE_BUILD_TESTS=OFF \
        -DFERVANE_BUILD_BENCH=OFF >"$work.log" 2>&1 || { cat "$work.log"; exit 1; }
}
wrapper_object=
build() {
    [ -n "$wrapper_object" ] || wrapper_object=$(ninja -C "$work" -t targets all | grep -o '^targets/[^:]*/juce_audio_plugin_client_VST3\.cpp\.o' | grep patched-juce)
    ninja -C "$work" -j 2 "$wrapper_object" FervaneAssets FervaneFactoryPresets >"$work.log" 2>&1 || { cat "$work.log"; exit 1; }
}

configure
build
configure
# What would run, and why.
ninja -C "$work" -n -d explain "$wrapper_object" FervaneAssets FervaneFactoryPresets 2>&1 | grep -v "VerifyGlobs\|verify_globs" >"$work.explain" || true
build
if ! grep -q "no work to do" "$work.log"; then
    echo "FAILED: the second build did work:"
    cat "$work.log" "$work.explain"
    rm -f "$work.log" "$work.explain"
    exit 1
fi
rm -f "$work.log" "$work.explain"
echo "passed: the second build did no work"
