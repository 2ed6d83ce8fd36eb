#!/bin/sh
# Compiler and linker launcher that caps how many of them run at once across every build on this
# machine: the framework's translation units take gigabytes under the sanitizers, and several build
# folders building at once would otherwise run the machine out of memory.
# FERVANE_COMPILE_SLOTS overrides the number of slots (default: one per 3 GiB of memory, at most nproc).
slots="$FERVANE_COMPILE_SLOTS"
if [ -z "$slots" ]; then
    mem_kb=$(awk '/MemTotal/ { print $2 }' /proc/meminfo 2>/dev/null)
    slots=$(( ${mem_kb:-8388608} / 3145728 ))
    cores=$(nproc 2>/dev/null || echo 2)
    [ "$slots" -gt "$cores" ] && slots=$cores
    [ "$slots" -lt 1 ] && slots=1
fi
# The compilers' heaps grow by hundreds of megabytes, page by page: with the C library's allocator asking for
# huge pages (transparent huge pages, where the kernel gives them on request) clang's compile of a framework
# module takes a twentieth of the page faults (each dear on a fresh machine) in no more time.
export GLIBC_TUNABLES="${GLIBC_TUNABLES:+$GLIBC_TUNABLES:}glibc.malloc.hugetlb=1"
lockdir="${TMPDIR:-/tmp}/fervane-compile-slots"
mkdir -p "$lockdir" 2>/dev/null
# Take any free slot; when none is free, wait (blocking, no polling) on one picked by process id.
i=0
while [ "$i" -lt "$slots" ]; do
    # The lock belongs to the open descriptor, which the compiler inherits through exec and
    # releases when it exits.
    exec 9>"$lockdir/slot$i"
    if flock -n 9; then
        export FERVANE_GATED=1
        exec "$@"
    fi
    i=$((i + 1))
done
exec 9>"$lockdir/slot$(( $$ % slots ))"
flock 9
export FERVANE_GATED=1
exec "$@"
