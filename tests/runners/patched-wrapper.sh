#!/bin/sh
# The framework's wrapper patches in a small project of their own (no compile: a touched file stands in for
# the wrapper's object, rebuilt whenever the copied wrapper is newer), on a copy of the installed module.
# Usage: patched-wrapper.sh <case> <source folder> <framework modules folder>
#   unchanged         a second configure + build with nothing changed writes nothing and builds nothing; the
#                     files no patch changes keep the installed files' times
#   dropped-patch     dropping a patch, then bringing it back, rewrites the copy each time and rebuilds
#   changed-original  a one-byte change to the original wrapper fails the configure, naming the framework
#                     version the patches expect, and writes no copy
#   fuzzy-context     a patch one of whose context lines no longer matches fails the configure, though the
#                     patch tool's default fuzz would apply it
set -eu
case=$1
source_folder=$2
modules=$3
module=juce_audio_plugin_client
wrapper=VST3/juce_VST3_Wrapper.cpp
work=$(mktemp -d "${TMPDIR:-/tmp}/patched-wrapper.XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/modules" "$work/project"
cp -a "$modules/$module" "$work/modules/"
cp -a "$source_folder/cmake/patches/$module" "$work/patches"
cat >"$work/project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.22)
project(PatchedWrapperCheck NONE)
add_library(juce::$module INTERFACE IMPORTED)
set_target_properties(juce::$module PROPERTIES INTERFACE_JUCE_MODULE_PATH "$work/modules")
add_library(wrapper INTERFACE)
set_property(TARGET wrapper PROPERTY INTERFACE_SOURCES "$work/modules/$module/${module}_VST3.cpp")
include("$source_folder/cmake/PatchedJuceModule.cmake")
fervane_patch_juce_wrapper($module wrapper "$work/patches")
add_custom_command(OUTPUT wrapper.o COMMAND "\${CMAKE_COMMAND}" -E touch wrapper.o
    DEPENDS "\${CMAKE_BINARY_DIR}/patched-juce/$module/$wrapper")
add_custom_target(compile ALL DEPENDS wrapper.o)
CMAKE

copy="$work/build/patched-juce/$module"
fail() {
    echo "FAILED: $*"
    echo "--- last configure:"; cat "$work/configure.log" 2>/dev/null || true
    echo "--- last build:"; cat "$work/build.log" 2>/dev/null || true
    exit 1
}
configure() { cmake -S "$work/project" -B "$work/build" -G Ninja >"$work/configure.log" 2>&1; }
build() { cmake --build "$work/build" >"$work/build.log" 2>&1 || fail "the build failed"; }
# The configure's messages with their lines joined (CMake wraps them).
said() { tr -s ' \n' '  ' <"$work/configure.log" | grep -q "$1"; }
built_nothing() { grep -q "no work to do" "$work/build.log"; }
copy_times() { (cd "$copy" && find . -type f -printf '%p %T@\n' | sort); }

case $case in
unchanged)
    configure || fail "the first configure failed"
    build
    built_nothing && fail "the first build did nothing"
    cmp -s "$copy/$wrapper" "$modules/$module/$wrapper" && fail "the copy's wrapper is not patched"
    # Every file no patch changes has the installed file's contents and time (GCC's #pragma once goes by both).
    sed -n 's|^+++ b/\([^	]*\).*|./\1|p' "$work/patches"/*.patch | sort -u >"$work/patched"
    (cd "$modules/$module" && find . -type f -printf '%p %T@\n' | sort) | grep -v -F -f "$work/patched" >"$work/installed"
    copy_times | grep -v -F -f "$work/patched" >"$work/copied"
    cmp -s "$work/installed" "$work/copied" || fail "the unpatched files differ in time from the installed ones: $(diff "$work/installed" "$work/copied" | head -5)"
    while read -r file; do
        cmp -s "$copy/$file" "$modules/$module/$file" && fail "the copy's $file is not patched"
    done <"$work/patched"
    (cd "$modules/$module" && find . -type f | sort) | grep -v -F -x -f "$work/patched" | while read -r file; do
        cmp -s "$copy/$file" "$modules/$module/$file" || fail "the unpatched $file differs from the installed one"
    done
    copy_times >"$work/before"
    configure || fail "the second configure failed"
    copy_times >"$work/after"
    cmp -s "$work/before" "$work/after" || fail "the second configure rewrote the copy: $(diff "$work/before" "$work/after" | head -5)"
    build
    built_nothing || fail "the second build did work"
    ;;
dropped-patch)
    configure || fail "the first configure failed"
    build
    grep -q getReportedLatency "$copy/$wrapper" || fail "the last patch is not in the copy"
    # The one that adds the atomic copy of the latency (a patch no other needs).
    last=$(basename "$(grep -l getReportedLatency "$work/patches"/*.patch | tail -n 1)")
    mv "$work/patches/$last" "$work/$last"
    configure || fail "the configure without $last failed"
    build
    built_nothing && fail "the build without $last did nothing"
    grep -q getReportedLatency "$copy/$wrapper" && fail "the copy still holds $last"
    mv "$work/$last" "$work/patches/$last"
    configure || fail "the configure with $last back failed"
    build
    built_nothing && fail "the build with $last back did nothing"
    grep -q getReportedLatency "$copy/$wrapper" || fail "the copy lacks $last again"
    ;;
changed-original)
    # One byte of the licence comment at the top, which no patch touches.
    printf 'X' | dd of="$work/modules/$module/$wrapper" bs=1 seek=200 conv=notrunc status=none
    configure && fail "the configure accepted a changed original"
    said "was made against juce-modules-source 7.0.5" || fail "the message names no framework version"
    [ ! -e "$copy" ] || fail "a copy was written"
    ;;
fuzzy-context)
    first=$(ls "$work/patches" | head -n 1)
    # The first context line of the first hunk, changed by one character.
    line=$(grep -n '^@@' "$work/patches/$first" | head -n 1 | cut -d: -f1)
    line=$((line + 1))
    sed -i "${line}s/^ \(.\)/ \1 /" "$work/patches/$first"
    cp "$modules/$module/$wrapper" "$work/plain.cpp"
    patch --dry-run --batch -s "$work/plain.cpp" "$work/patches/$first" >/dev/null \
        || fail "the changed patch does not apply with the patch tool's default fuzz either"
    configure && fail "the configure applied a patch with fuzz"
    said "$first does not apply exactly" || fail "the message does not name the patch"
    ;;
*)
    fail "unknown case $case"
    ;;
esac
echo "passed: $case"
