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
# Temporary files too: tests name scratch folders "the first free name" in the temporary folder, and two
# processes side by side in one shared folder can pick the same name and delete it under each other.
export TMPDIR="$tmp/tmp"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" "$FERVANE_MACHINE_DATA_ROOT" "$HOME/Desktop" "$TMPDIR"
# The framework keeps some allocations for the life of the process; leaks are not what these runs check.
# A freed block waits in a quarantine of 16 MB (the default is 256 MB) before its memory is used again: a
# use after free is still caught within the last 16 MB freed, and a test that frees much no longer makes
# hundreds of megabytes resident, page by page (a page fault is dear on a fresh machine).
# No allocation's or free's call stack is kept (malloc_context_size=0): every check stays, but a report shows
# only the faulty access's stack. Keeping them cost an eighth of the tests' page faults (the stack store's table
# is touched page by page from the program's start on: a third of an empty start's) and a twentieth of their
# time; to see where a block was allocated and freed, run the test again with ASAN_OPTIONS=detect_leaks=0 set.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=0:quarantine_size_mb=16:thread_local_quarantine_size_kb=64:malloc_context_size=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# A ThreadSanitizer build (README) reports races in our code; the framework's and the VST3 SDK's own are
# suppressed. A report fails the test when the program ends.
# Its watch on __tls_get_addr is off: for a thread's first use of a loaded library's thread-locals (the plug-in's,
# in the hosted tests) this runtime guesses the block's size from 16 bytes before it whenever the block starts 16
# bytes into a page (about one block in 250), reads another allocation's bytes there, and clears that much shadow,
# which can crash the test. The blocks come from malloc, which already clears their shadow.
export TSAN_OPTIONS="${TSAN_OPTIONS:-suppressions=$(cd "$(dirname "$0")" && pwd)/tsan.supp:second_deadlock_stack=1:intercept_tls_get_addr=0}"
# Each test gets an X server of its own: tests run side by side, and on one shared server the windows,
# pointer warps and focus changes of one test reach the windows of another. The number is chosen here:
# a server asked for a taken number stops at the lock, while servers left to pick one themselves can
# remove each other's sockets when they start together. The server goes without GLX, which nothing here
# uses and whose software renderer is half of a server's start, and without the reset after its last
# client leaves, which would compile the keymap again.
xvfb=
# Whether the server started last is alive and still this shell's child (a shell reaps a child that
# ends, and its process number may then name another process).
server_runs() {
    read -r stat 2>/dev/null <"/proc/$xvfb/stat" || return 1
    set -- $stat
    [ "$4" = "$$" ] && [ "$3" != Z ]
}
# Ends the server started last and waits for it. A server can miss the termination signal: when it comes just
# before the server waits for its clients, the server sleeps on until its next timer, ten minutes away (a race
# of its own), and a test that had passed ran into its time limit. So the signal goes again each second until
# the server has ended.
stop_server() {
    kill $xvfb 2>/dev/null
    (
        trap 'kill $pause 2>/dev/null; exit 0' TERM
        while :; do
            sleep 1 &
            pause=$!
            wait $pause
            kill $xvfb 2>/dev/null || exit 0
        done
    ) &
    again=$!
    wait $xvfb 2>/dev/null
    kill $again 2>/dev/null
    wait $again 2>/dev/null
}
# Programs whose tests open no window of their own share the outer server (a server costs a
# fraction of a CPU second to start, and these hold most of the tests).
own_display=yes
case "${1##*/}" in
    dsp_tests | core_tests | processors_tests | online_tests | library_tests | layer_order_tests | fuzz_replay) own_display=no ;;
esac
if [ $own_display = yes ] && [ -n "$DISPLAY" ] && command -v Xvfb >/dev/null 2>&1; then
    number=$((100 + $$ % 800))
    tries=0
    while [ $tries -lt 40 ]; do
        # The server writes its number into a pipe once it takes clients: the read below returns then, or at
        # the end of the pipe when the server ends first (a taken number), with no polling (each poll was a
        # process or two, dear on a fresh machine).
        mkfifo "$tmp/display$tries"
        Xvfb ":$number" -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -extension GLX -noreset \
            3>"$tmp/display$tries" >"$tmp/xvfb.log" 2>&1 &
        xvfb=$!
        said=
        read -r said <"$tmp/display$tries" || :
        if [ -n "$said" ] && server_runs; then
            DISPLAY=":$number"
            export DISPLAY
            break
        fi
        if server_runs; then
            stop_server
        else
            wait $xvfb 2>/dev/null
        fi
        xvfb=
        number=$((number + 1))
        tries=$((tries + 1))
    done
fi
"$@"
rc=$?
if [ -n "$xvfb" ]; then
    # A server that ended early says why.
    if server_runs; then
        stop_server
    else
        { echo "The test's X server ended early:"; tail -n 20 "$tmp/xvfb.log"; } >&2
    fi
fi
# Processes the test left behind end with it. Under the sanitizers a child the framework forks to ask
# for the desktop theme can hang before it runs the command (the sanitizer's allocator is not safe in a
# child of a process with threads); its parent gives up after 200 ms, and the child would spin on.
# They carry this run's folders in their environment. Only programs with windows make that child, or
# start servers of their own.
[ $own_display = yes ] && for environ in $(grep -lzx "FERVANE_MACHINE_DATA_ROOT=$tmp/machine" /proc/[0-9]*/environ 2>/dev/null); do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    # (The list's own subshell is in it too, and gone by now.)
    command=$(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline")
    if [ "$pid" != $$ ] && [ -n "$command" ]; then
        echo "run_isolated.sh: ending process $pid ($command), left behind by the test" >&2
        kill -9 "$pid" 2>/dev/null
    fi
done
rm -rf "$tmp"
exit $rc
