#!/bin/sh
# Checks that every C and C++ file of the project is laid out as clang-format
# lays it out (.clang-format): names each file that is not, and fails.
# `make format` lays them out.
#
#   scripts/check_format.sh [--fix]
set -eu
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null 2>&1; then
  echo "format: clang-format is missing (scripts/deps.sh test installs it)" >&2
  exit 1
fi
# The files git knows, or in a tree without git every source outside build/.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  files=$(git ls-files '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
else
  files=$(find . -path ./build -prune -o -type f \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' \
    -o -name '*.h' -o -name '*.hpp' \) -print | sed 's|^\./||' | sort)
fi
if [ "${1:-}" = --fix ]; then
  # shellcheck disable=SC2086
  clang-format -i $files
  echo "format: laid out"
  exit 0
fi
unformatted=""
for f in $files; do
  clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || unformatted="$unformatted $f"
done
if [ -n "$unformatted" ]; then
  for f in $unformatted; do echo "$f: not as clang-format lays it out" >&2; done
  echo "format: run make format (clang-format -i on the files above)" >&2
  exit 1
fi
echo "format: clean"
