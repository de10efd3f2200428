#!/bin/sh
# Makes sure every Debian package the build and the tests need is present.
# As root the missing ones are installed; otherwise the apt-get line to run
# is printed and the build stops.
set -eu
PACKAGES="g++ cmake make pkg-config libgtest-dev libbenchmark-dev \
libncurses-dev libtelnet-dev zlib1g-dev python3 python3-pyte tmux socat telnet \
unifont dpkg-dev lintian man-db clang clang-tidy libclang-rt-14-dev systemd"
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
