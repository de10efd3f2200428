#!/bin/sh
# Builds the fuzz programs (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for FUZZ_SECONDS seconds
# (default 60) on its seed corpus. Fails when any program finds a crash, a
# leak, an input that takes longer than a second (five for a caller's whole
# session), or a sanitizer report.
#
#   FUZZ_SECONDS=N       seconds per target
#   FUZZ_TARGETS="a b"   only these targets (names as in fuzz/corpus/)
#   FUZZ_BUILD_DIR=DIR   build directory (default build/fuzz)
#   FUZZ_JOBS=N          build jobs (default 4)
#
# The seeds in fuzz/corpus/ are only read; what the fuzzers find grows in
# DIR/corpus/<target>/, and every failing input is kept in
# DIR/findings/<target>/ with the report in DIR/findings/<target>.log.
# To replay or minimise one: DIR/fuzz/fuzz_<target> FILE, or
# DIR/fuzz/fuzz_<target> -minimize_crash=1 -runs=20000 FILE.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${FUZZ_SECONDS:-60}
build=${FUZZ_BUILD_DIR:-$root/build/fuzz}
jobs=${FUZZ_JOBS:-4}
case "$build" in /*) ;; *) build="$root/$build" ;; esac

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ is missing (scripts/deps.sh installs clang and libclang-rt-14-dev)" >&2
  exit 1
fi

cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DQUILBO_FUZZ=ON -DQUILBO_WERROR=ON \
  -DBUILD_TESTING=OFF -DQUILBO_BENCH=OFF -DCMAKE_BUILD_TYPE= -DCMAKE_CXX_FLAGS="-O1 -g" >/dev/null
cmake --build "$build" -j "$jobs" --target fuzz_all

targets=${FUZZ_TARGETS:-$(ls "$root/fuzz/corpus")}
# Targets that read ANSI text share one dictionary.
dictionary() {
  case "$1" in
    local_ansi|prompt_file|tagline_file) echo "$root/fuzz/dict/ansi.dict" ;;
    *) echo "$root/fuzz/dict/$1.dict" ;;
  esac
}

# A whole session holds up to a minute of virtual time; under the sanitizers
# one with a long chat (each key past the wrap column sends the carried word
# again) takes a couple of seconds. Every other input is done well within one.
timeout_of() {
  case "$1" in
    caller_stream|telnet_stream) echo 5 ;;
    *) echo 1 ;;
  esac
}

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:detect_stack_use_after_return=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
failed=""
for t in $targets; do
  program="$build/fuzz/fuzz_$t"
  if [ ! -x "$program" ]; then
    echo "fuzz: no program for target $t" >&2
    failed="$failed $t"
    continue
  fi
  work="$build/corpus/$t"
  findings="$build/findings/$t"
  mkdir -p "$work" "$findings"
  dict=$(dictionary "$t")
  set -- -max_total_time="$seconds" -timeout="$(timeout_of "$t")" -rss_limit_mb=2048 -max_len=4096 \
    -print_final_stats=1 -artifact_prefix="$findings/"
  [ -f "$dict" ] && set -- "$@" -dict="$dict"
  echo "== fuzz_$t: $seconds s"
  if "$program" "$@" "$work" "$root/fuzz/corpus/$t" >"$build/findings/$t.log" 2>&1; then
    grep -E '^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units)' "$build/findings/$t.log" || true
  else
    echo "fuzz_$t FAILED; report in $build/findings/$t.log, input in $findings/" >&2
    grep -E 'ERROR|SUMMARY|fuzz rule broken|runtime error' "$build/findings/$t.log" | head -5 >&2 || true
    failed="$failed $t"
  fi
done

if [ -n "$failed" ]; then
  echo "fuzz: failures in:$failed" >&2
  exit 1
fi
echo "fuzz: every target ran clean"
