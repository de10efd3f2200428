#!/bin/sh
# Runs clang-tidy (the checks in .clang-tidy) over every source file of the
# program's layers, the test support, the programs, the tests, the
# benchmarks and the fuzz targets (built into the replay tests), with the
# compile commands of a build. Any finding fails the run.
#
#   scripts/tidy.sh [BUILD_DIR [JOBS]]    (default build/debug, 3 jobs)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build/debug}
jobs=${2:-3}
if [ ! -f "$build/compile_commands.json" ]; then
  echo "tidy: $build/compile_commands.json is missing: build first" >&2
  exit 1
fi
# The compile commands are g++'s; clang skips the warning options it does not
# know (-Wno-restrict) instead of failing on them.
dirs="pc|runtime|base|localscreen|comm|config|dropfiles|door|tagline|host|api|testing|app|tools|spy|examples/oneliners|tests|bench|fuzz"
if ! out=$(run-clang-tidy -p "$build" -j "$jobs" -quiet -extra-arg=-Wno-unknown-warning-option "$(pwd)/($dirs)/.*\.cc$" 2>&1); then
  printf '%s\n' "$out" | grep -v '^clang-tidy-[0-9]* \|^[0-9]* warnings\? generated\|^Suppressed\|^Use -header-filter\|^Enabled checks\|^Running clang-tidy' >&2
  echo "tidy: clang-tidy found problems (see above)" >&2
  exit 1
fi
echo "tidy: clean"
