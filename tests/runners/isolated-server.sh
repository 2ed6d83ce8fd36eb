#!/bin/sh
# The test launcher ends a test's X server even when the server misses the termination signal: an X server
# that takes the signal just before it waits for its clients sleeps on until its next timer (ten minutes on),
# and the launcher waited for it, so a test that had passed ran into its time limit.
# Usage: isolated-server.sh <checkout>
set -u
checkout=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/isolated-server.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
# A stand-in server that says its number, then ignores the first termination signal, as the real one can.
cat >"$work/bin/Xvfb" <<'SERVER'
#!/bin/sh
terms=0
trap 'terms=$((terms + 1))' TERM
echo "${1#:}" >&3
exec 3>&-
while [ $terms -lt 2 ]; do sleep 1; done
SERVER
chmod +x "$work/bin/Xvfb"
# A program that opens windows (not one of the launcher's windowless ones) gets a server of its own.
cp /bin/true "$work/bin/gui_program"
started=$(date +%s)
PATH="$work/bin:$PATH" DISPLAY=:0 timeout 60 sh "$checkout/tests/run_isolated.sh" "$work/bin/gui_program"
rc=$?
took=$(($(date +%s) - started))
if [ $rc -ne 0 ]; then
    echo "the launcher did not end (rc $rc after $took s): it waits for a server that missed its signal" >&2
    exit 1
fi
echo "the launcher ended in $took s"
