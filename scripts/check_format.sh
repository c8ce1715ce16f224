#!/usr/bin/env bash
# Fails when a C++ file differs from what the project's .clang-format makes of it.
# Fix with: git ls-files '*.h' '*.cpp' | xargs clang-format -i
set -euo pipefail
cd "$(dirname "$0")/.."
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files '*.h' '*.cpp')
else
    mapfile -t files < <(find . -path ./build\* -prune -o \( -name '*.h' -o -name '*.cpp' \) -print)
fi
if ! clang-format --dry-run --Werror "${files[@]}"; then
    echo "format: the files above are not formatted (git ls-files '*.h' '*.cpp' | xargs clang-format -i)" >&2
    exit 1
fi
echo "format: ${#files[@]} files formatted as .clang-format says"
