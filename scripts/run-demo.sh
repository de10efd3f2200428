#!/bin/sh
# Runs a local Quilbo session on this terminal: copies the demo door
# directory to a scratch directory and starts the door there with /L (local
# logon), so the demo files in the tree are never changed by a run.
set -eu

if [ $# -lt 1 ]; then
  echo "usage: $0 QUILBO_BINARY [more door or host options]" >&2
  exit 2
fi
binary=$1
shift
case $binary in
  /*) ;;
  *) binary=$(pwd)/$binary ;;
esac
if [ ! -x "$binary" ]; then
  echo "$0: $binary is not an executable; build it first (make release)" >&2
  exit 2
fi

here=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quilbo-demo.XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM
cp -R "$here/demo/." "$scratch/"

cd "$scratch"
status=0
"$binary" --screen=tty --line=none /L "$@" || status=$?
if [ -f DoOR.LOG ]; then
  echo "--- DoOR.LOG of this run:"
  tr -d '\r' < DoOR.LOG | iconv -f CP437 -t UTF-8
fi
exit $status
