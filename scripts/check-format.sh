#!/bin/sh
# Checks that the C++ lines a change touches follow .clang-format; lines nobody touched are left alone.
# The change is the work since the base: FERVANE_FORMAT_BASE when set, else where the branch left main,
# else (on main itself, e.g. CI's fresh clone) the parent of the last commit; uncommitted edits count too.
# Skipped, with a note, when clang-format or the base is not available (e.g. a shallow clone).
cd "$(dirname "$0")/.."

if ! command -v clang-format-diff >/dev/null 2>&1 || ! command -v clang-format >/dev/null 2>&1; then
    echo "check-format: clang-format is not installed; skipped"
    exit 0
fi
if ! git rev-parse --git-dir >/dev/null 2>&1; then
    echo "check-format: not a git checkout; skipped"
    exit 0
fi

base="$FERVANE_FORMAT_BASE"
if [ -z "$base" ] && git rev-parse -q --verify main >/dev/null 2>&1; then
    if [ "$(git rev-parse HEAD)" != "$(git rev-parse main)" ]; then
        base=$(git merge-base HEAD main)
    elif ! git diff --quiet HEAD -- 2>/dev/null; then
        base=HEAD
    fi
fi
if [ -z "$base" ] && git rev-parse -q --verify HEAD~1 >/dev/null 2>&1; then
    base=HEAD~1
fi
if [ -z "$base" ]; then
    echo "check-format: no base commit to compare with; skipped"
    exit 0
fi

# Renamed files count only with the lines that changed in them.
diff=$(git diff -U0 -M --no-color "$base" -- '*.cpp' '*.h' | clang-format-diff -p1 -regex '.*\.(cpp|h)' 2>&1)
case "$diff" in
    "")
        echo "check-format: the lines changed since $(git rev-parse --short "$base") follow .clang-format"
        exit 0 ;;
esac
echo "$diff"
echo "check-format: the lines above, changed since $(git rev-parse --short "$base"), do not follow .clang-format" >&2
echo "check-format: to apply: git diff -U0 -M $(git rev-parse --short "$base") | clang-format-diff -p1 -i" >&2
exit 1
