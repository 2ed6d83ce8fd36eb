#!/bin/sh
# Starts the standalone program, waits until its main window is mapped on the display, saves the
# window's picture (in the test snapshot folder, "standalone_window.png" unless named) when a picture
# taker is given, then asks it to quit (SIGINT, which the framework turns into a normal quit) and
# expects a clean exit. A preset maker, when given, first writes the user's "Default" preset, which the
# program loads when it starts playing, and settings that make the program play on a JACK server with
# the dummy driver, which the script starts when jackd is installed.
# Usage: standalone-window.sh <program> <window title> [<picture taker> [<picture name> [<preset maker>]]]
program="$1"
title="$2"
shot="$3"
picture="${4:-standalone_window.png}"
settings="$5"

if [ -z "$DISPLAY" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24 -extension GLX -noreset" sh "$0" "$@"
fi

jack=""
if [ -n "$settings" ]; then
    if ! "$settings" "$title"; then
        echo "the preset could not be made"
        exit 1
    fi
    if command -v jackd > /dev/null 2>&1; then
        JACK_DEFAULT_SERVER="fervane-window-$$"
        export JACK_DEFAULT_SERVER
        jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 > /dev/null 2>&1 &
        jack=$!
        i=0
        until jack_lsp > /dev/null 2>&1 || [ $i -ge 300 ]; do
            sleep 0.1
            i=$((i + 1))
        done
    fi
fi
stop_jack() {
    if [ -n "$jack" ]; then
        kill -TERM "$jack" 2>/dev/null
        wait "$jack" 2>/dev/null
    fi
}
trap stop_jack EXIT

# The program's editor reports a session start: it goes to a loopback port that refuses it, never out.
# What it prints goes to a file, read at the end: a clean quit leaves no object of the framework's
# leak detector behind (a thread still running at exit would).
log=$(mktemp)
FERVANE_SERVICE_URL="${FERVANE_SERVICE_URL:-http://127.0.0.1:9/}" "$program" > "$log" 2>&1 &
pid=$!

shown=0
i=0
while [ $i -lt 1200 ]; do
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "the program ended before showing its window"
        wait "$pid"
        exit 1
    fi
    # The framework names its windows in UTF-8, which "xwininfo -name" does not match: find the
    # top-level windows in the tree, keep the one of this program (other tests may show windows of the
    # same title on the display), then ask for its map state.
    id=""
    for w in $(xwininfo -root -tree 2>/dev/null | grep -F "\"$title\": (" | awk '{ print $1 }'); do
        if xprop -id "$w" _NET_WM_PID 2>/dev/null | grep -q "= $pid\$"; then
            id="$w"
            break
        fi
    done
    if [ -n "$id" ] && xwininfo -id "$id" 2>/dev/null | grep -q "Map State: IsViewable"; then
        shown=1
        break
    fi
    sleep 0.1
    i=$((i + 1))
done

if [ $shown -ne 1 ]; then
    echo "no window \"$title\" appeared"
    kill -KILL "$pid" 2>/dev/null
    exit 1
fi
echo "window \"$title\" is shown"
xwininfo -id "$id" | grep -E "Width|Height"

if [ -n "$shot" ]; then
    # The editor paints its first frames after the window is mapped, later on a busy machine (and a
    # restored session first finishes loading): a flat picture is taken again, for a minute at most.
    sleep 3
    i=0
    until "$shot" "$id" "$picture"; do
        i=$((i + 1))
        if [ $i -ge 30 ]; then
            echo "the window's picture shows nothing"
            kill -KILL "$pid"
            exit 1
        fi
        sleep 2
    done
fi

kill -INT "$pid"
i=0
while kill -0 "$pid" 2>/dev/null && [ $i -lt 300 ]; do
    sleep 0.1
    i=$((i + 1))
done
if kill -0 "$pid" 2>/dev/null; then
    echo "the program did not quit"
    kill -KILL "$pid"
    exit 1
fi
wait "$pid"
rc=$?
grep -v "BadAtom" "$log"
echo "exit code $rc"
if grep -q "Leaked objects detected" "$log"; then
    echo "objects were left behind at the quit"
    rc=1
fi
rm -f "$log"
exit $rc
