#!/bin/sh
# Runs one test process with its own temporary HOME, XDG folders and machine-wide data root, so a
# test never reads or writes a user's folders, and removes them afterwards.
tmp=$(mktemp -d "${TMPDIR:-/tmp}/fervane-test.XXXXXX") || exit 1
export HOME="$tmp/home"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CACHE_HOME="$HOME/.cache"
export XDG_STATE_HOME="$HOME/.local/state"
export FERVANE_MACHINE_DATA_ROOT="$tmp/machine"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" "$FERVANE_MACHINE_DATA_ROOT" "$HOME/Desktop"
# The framework keeps some allocations for the life of the process; leaks are not what these runs check.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# Each test gets an X server of its own: tests run side by side, and on one shared server the windows,
# pointer warps and focus changes of one test reach the windows of another. The server ends with its
# last client; it is also stopped here for a test that never connected.
xvfb=
if [ -n "$DISPLAY" ] && command -v Xvfb >/dev/null 2>&1; then
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -terminate 3>"$tmp/display" >/dev/null 2>&1 &
    xvfb=$!
    waited=0
    while [ ! -s "$tmp/display" ] && [ $waited -lt 500 ] && kill -0 $xvfb 2>/dev/null; do
        sleep 0.02
        waited=$((waited + 1))
    done
    if [ -s "$tmp/display" ]; then
        DISPLAY=":$(cat "$tmp/display")"
        export DISPLAY
    fi
fi
"$@"
rc=$?
if [ -n "$xvfb" ]; then
    kill $xvfb 2>/dev/null
    wait $xvfb 2>/dev/null
fi
rm -rf "$tmp"
exit $rc
