#!/bin/sh
# Makes sure the Debian packages a task needs are present:
#
#   scripts/deps.sh [build]     the compiler and libraries of the programs
#                               (make, make run, make release, make install)
#   scripts/deps.sh package     those and dpkg-dev (make deb)
#   scripts/deps.sh test        everything the tests, clang-tidy, the
#                               benchmarks, the fuzz build and the pictures
#                               need (make build, make test, make bench, ...)
#   scripts/deps.sh --print SET the package names of SET, one a line
#
# As root the missing ones are installed; otherwise the apt-get line to run
# is printed and the build stops.
set -eu
BUILD="g++ cmake make pkg-config libncurses-dev libtelnet-dev zlib1g-dev"
PACKAGE="$BUILD dpkg-dev"
TEST="$PACKAGE libgtest-dev libbenchmark-dev python3 python3-pyte tmux socat \
telnet unifont lintian man-db clang clang-tidy clang-format libclang-rt-14-dev systemd"

packages_of() {
  case $1 in
    build) echo "$BUILD" ;;
    package) echo "$PACKAGE" ;;
    test) echo "$TEST" ;;
    *) echo "$0: unknown set '$1' (build, package or test)" >&2; exit 2 ;;
  esac
}

if [ "${1:-}" = --print ]; then
  # shellcheck disable=SC2046
  printf '%s\n' $(packages_of "${2:-build}")
  exit 0
fi
PACKAGES=$(packages_of "${1:-build}")
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = 0 ]; then
  echo "Installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq $missing
else
  echo "These packages are missing. Install them with:" >&2
  echo "  sudo apt-get install$missing" >&2
  exit 1
fi
