#!/bin/sh
# Takes pictures of the local screen in real sessions of the door, for the
# documentation: each scene runs the given quilbo binary in a scratch copy
# of demo/ inside a private tmux server of 80x25, plays the keys of the
# scene, and lets the door write its screen with --screen-dump=NAME.png when
# it ends (by itself, or on SIGTERM, which ends a session the normal way).
#
#   scripts/screenshots.sh QUILBO_BINARY [OUTPUT_DIR]     (make screenshots)
#
# The pictures go to docs/images/ unless another directory is given.
set -eu

if [ $# -lt 1 ]; then
  echo "usage: $0 QUILBO_BINARY [OUTPUT_DIR]" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")/.." && pwd)
binary=$1
case $binary in /*) ;; *) binary=$(pwd)/$binary ;; esac
out=${2:-$here/docs/images}
mkdir -p "$out"
out=$(cd "$out" && pwd)
[ -x "$binary" ] || { echo "$0: $binary is not an executable; build it first (make release)" >&2; exit 2; }
command -v tmux >/dev/null || { echo "$0: tmux is needed" >&2; exit 2; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quilbo-shots.XXXXXX")
server="quilbo-shots-$$"
cleanup() {
  tmux -L "$server" kill-server 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT INT TERM

# Waits up to $2 seconds (default 20) for text $1 to show in the pane.
wait_for() {
  tries=$(( ${2:-20} * 10 ))
  while [ $tries -gt 0 ]; do
    if tmux -L "$server" capture-pane -p -t shot 2>/dev/null | grep -qF -- "$1"; then return 0; fi
    sleep 0.1
    tries=$((tries - 1))
  done
  echo "$0: gave up waiting for '$1'; the screen shows:" >&2
  tmux -L "$server" capture-pane -p -t shot >&2 2>/dev/null || true
  return 1
}

# Waits up to 20 seconds for the door to end.
wait_end() {
  tries=200
  while tmux -L "$server" has-session -t shot 2>/dev/null; do
    [ $tries -gt 0 ] || { echo "$0: the door did not end" >&2; return 1; }
    sleep 0.1
    tries=$((tries - 1))
  done
}

# start NAME DOOR-ARGS...: a fresh door directory and the door in the pane.
start() {
  name=$1
  shift
  rm -rf "$scratch/door"
  mkdir -p "$scratch/door"
  cp -R "$here/demo/." "$scratch/door/"
  # A demo without its control file still gets pictures: make one with the
  # doorctl built beside the door.
  if [ ! -f "$scratch/door/Door.Ctl" ]; then
    "$(dirname "$binary")/doorctl" init "$scratch/door/Door.Ctl" --sysop="Jane Doe" \
      --bbs="The Quilted Byte" --kind=local
  fi
  rm -f "$out/$name.png"
  tmux -L "$server" -f /dev/null new-session -d -s shot -x 80 -y 25 \
    "cd '$scratch/door' && exec '$binary' --screen=tty --line=none --screen-dump='$out/$name.png' $*"
}

stop() {
  pid=$(tmux -L "$server" display -p -t shot '#{pane_pid}')
  kill -TERM "$pid"
  wait_end
}

check() {
  if [ "$(head -c 4 "$out/$1.png" 2>/dev/null | od -An -c | tr -d ' ')" = "211PNG" ]; then
    echo "$out/$1.png"
  else
    echo "$0: $1.png is not a picture (does this quilbo write PNG screen dumps?)" >&2
    return 1
  fi
}

# The door's own help screen (/?); the door ends by itself.
start help '/?'
wait_end
check help

# The local logon, waiting for the sysop's name.
start logon /L
wait_for "Please enter your name"
stop
check logon

# A tagline typed out, the caller at the animated prompt.
start tagline /L
wait_for "Please enter your name"
tmux -L "$server" send-keys -t shot "Ada Lovelace" Enter
wait_for "F1"
sleep 7
stop
check tagline

# The sysop's help line on the status row (F1).
start status-help /L
wait_for "Please enter your name"
tmux -L "$server" send-keys -t shot "Ada Lovelace" Enter
wait_for "F1"
sleep 6
tmux -L "$server" send-keys -t shot F1
wait_for "Toggle"
stop
check status-help

# The farewell: a key at the prompt ends the session.
start farewell /L
wait_for "Please enter your name"
tmux -L "$server" send-keys -t shot "Ada Lovelace" Enter
wait_for "F1"
sleep 6
tmux -L "$server" send-keys -t shot Space
wait_end
check farewell
