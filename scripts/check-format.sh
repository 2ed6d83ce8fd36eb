#!/bin/sh
# Checks that every C++ file of the project follows .clang-format, whole files, not only changed lines.
# Skipped, with a note, when clang-format is not installed. To apply: sh scripts/check-format.sh --fix
cd "$(dirname "$0")/.."

if ! command -v clang-format >/dev/null 2>&1; then
    echo "check-format: clang-format is not installed; skipped"
    exit 0
fi

# The project's own files: the tracked ones in a checkout, else every one under the project's folders.
if git rev-parse --git-dir >/dev/null 2>&1; then
    files=$(git ls-files -- '*.cpp' '*.h')
else
    files=$(find source tests tools bench targets -name '*.cpp' -o -name '*.h')
fi

if [ "$1" = "--fix" ]; then
    echo "$files" | xargs clang-format -i
    exit 0
fi

bad=$(echo "$files" | xargs clang-format --dry-run 2>&1 | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning:.*/\1/p' | sort -u)
if [ -z "$bad" ]; then
    echo "check-format: every C++ file follows .clang-format"
    exit 0
fi
echo "$bad"
echo "check-format: the files above do not follow .clang-format; to apply: sh scripts/check-format.sh --fix" >&2
exit 1
