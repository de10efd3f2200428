#!/bin/sh
# Makes the demo's control file: a local logon (the door asks for a name at
# the console), the internal UART on port 1 for a caller, status line white
# on blue, callers capped at 60 minutes.
#   usage: make-ctl.sh [DOORCTL_BINARY]
# Without an argument, the doorctl used is the first of: the release build's
# when this is demo/ of the source tree, the one installed with this sample
# (PREFIX/bin for PREFIX/share/quilbo/demo), the one on PATH.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
if [ $# -gt 0 ]; then
  case $1 in /*) doorctl=$1 ;; *) doorctl=$(pwd)/$1 ;; esac
elif [ -x "$here/../build/release/doorctl" ]; then
  doorctl=$here/../build/release/doorctl
elif [ -x "$here/../../../bin/doorctl" ]; then
  doorctl=$here/../../../bin/doorctl
elif command -v doorctl >/dev/null 2>&1; then
  doorctl=$(command -v doorctl)
else
  echo "make-ctl.sh: no doorctl found; give its path: $0 /path/to/doorctl" >&2
  exit 1
fi
cd "$here"
"$doorctl" init Door.Ctl --force --sysop="Sally Sysop" --bbs="The Quilted Llama BBS" \
  --kind=local --driver=internal --port=1 --status-fg=15 --status-bg=1 --max-time=60
"$doorctl" show Door.Ctl
