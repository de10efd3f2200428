#!/bin/sh
# Makes the demo's control file: a local logon (the door asks for a name at
# the console), the internal UART on port 1 for a caller, status line white
# on blue, callers capped at 60 minutes.
#   usage: demo/make-ctl.sh [DOORCTL_BINARY]
set -eu
doorctl=${1:-build/release/doorctl}
cd "$(dirname "$0")"
case $doorctl in /*) ;; *) doorctl=../$doorctl ;; esac
"$doorctl" init Door.Ctl --sysop="Sally Sysop" --bbs="The Quilted Llama BBS" \
  --kind=local --driver=internal --port=1 --status-fg=15 --status-bg=1 --max-time=60
"$doorctl" show Door.Ctl
