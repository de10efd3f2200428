#!/bin/sh
# Takes pictures of the local screen in real sessions of the door, for the
# documentation: each scene runs the given quilbo binary in a scratch copy
# of demo/ inside a private tmux server of 80x25, plays the keys of the
# scene, and lets the door write its screen with --screen-dump=NAME.png when
# it ends (by itself, or on SIGTERM, which ends a session the normal way).
#
#   scripts/screenshots.sh QUILBO_BINARY [OUTPUT_DIR]     (make screenshots)
#   scripts/screenshots.sh --inputs                       the files hashed
#
# The pictures go to docs/images/ unless another directory is given, with
# inputs.sha256 beside them: the SHA-256 of each file listed in INPUTS below,
# in the form sha256sum writes and `sha256sum -c` reads from the top of the
# tree. The pictures cannot be compared byte for byte (the status line counts
# down real seconds), so the pictures test compares these hashes instead and
# asks for `make screenshots` when one of the files has changed since.
#
# So that every run shows the same screens, the scratch door directory gets a
# tagline file of one line (TAGLINE below) and the first frame of one prompt
# animation (PROMPT) under all ten prompt names, and every scene waits for
# what it expects on the screen rather than for a while. What is left to
# chance is the time left on the status line, which counts real seconds.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)

# Everything that decides what the pictures show, relative to the top of the
# tree: this script (the scenes, the tagline, the keys), the demo files the
# scenes use, the picture writer and its code page, and the door's sources
# that draw these screens (main flow, status and help line, chat, entry and
# farewell, prompt and centring, logon box, help screen). The general output
# and ANSI machinery under them is left out on purpose, to keep the list
# short; the font comes from the system's unifont package.
PROMPT=Enter4.ANS
INPUTS="
scripts/screenshots.sh
demo/Door.Ctl
demo/Prompts/Quilbo.ans
demo/Prompts/$PROMPT
host/screen_png.cc
host/cp437.cc
tagline/tagline.cc
door/status.cc
door/chat.cc
door/log.cc
door/text_helpers.cc
dropfiles/local_logon.cc
config/command_line.cc
spy/quilbo_spy.cc
host/sysop_terminal.cc
"

# The one tagline of the pictures: a character of every colour class.
TAGLINE='Sysop rule (no. 1): when in doubt, press [F1]. 2 + 2 = 5 at 300 baud!'
CALLER='Ada Lovelace'
CHAT1='Hello Ada, the sysop here.'
CHAT2='Do you like the new taglines?'
# The chat with a caller on the line, from DOOR.SYS.
GUEST='Grace Hopper'
SYSOP_SAYS='Hello Grace, the sysop here.'
GUEST_SAYS='Hi! Is this the chat?'
SYSOP_ANSWERS='It is. Mind the taglines.'

if [ "${1:-}" = "--inputs" ]; then
  for f in $INPUTS; do echo "$f"; done
  exit 0
fi
if [ $# -lt 1 ]; then
  echo "usage: $0 QUILBO_BINARY [OUTPUT_DIR]" >&2
  echo "       $0 --inputs" >&2
  exit 2
fi
binary=$1
case $binary in /*) ;; *) binary=$(pwd)/$binary ;; esac
out=${2:-$here/docs/images}
mkdir -p "$out"
out=$(cd "$out" && pwd)
[ -x "$binary" ] || { echo "$0: $binary is not an executable; build it first (make release)" >&2; exit 2; }
doorctl=$(dirname "$binary")/doorctl
[ -x "$doorctl" ] || { echo "$0: $doorctl is not there; build it first (make release)" >&2; exit 2; }
spy=$(dirname "$binary")/quilbo-spy
[ -x "$spy" ] || { echo "$0: $spy is not there; build it first (make release)" >&2; exit 2; }
command -v tmux >/dev/null || { echo "$0: tmux is needed" >&2; exit 2; }
for tool in sha256sum socat; do
  command -v $tool >/dev/null || { echo "$0: $tool is needed" >&2; exit 2; }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quilbo-shots.XXXXXX")
server="quilbo-shots-$$"
cleanup() {
  tmux -L "$server" kill-server 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
# The door is started by the name "quilbo", as an installed one is: the help
# screen names the program as it was started.
mkdir "$scratch/bin"
ln -s "$binary" "$scratch/bin/quilbo"
trap 'exit 1' INT TERM

# The pictures are taken into the scratch directory and copied out at the
# end, with the hashes of the inputs as they were when the run began.
shots=$scratch/pictures
mkdir -p "$shots"
(cd "$here" && for f in $INPUTS; do sha256sum "$f"; done) >"$scratch/inputs.sha256"

# The door's window in the tmux session; a caller, when there is one, types
# in a second window.
pane=shot:door

# Waits up to $2 seconds (default 20) for text $1 to show in the door's pane.
wait_for() {
  tries=$(( ${2:-20} * 10 ))
  while [ $tries -gt 0 ]; do
    if tmux -L "$server" capture-pane -p -t "$pane" 2>/dev/null | grep -qF -- "$1"; then return 0; fi
    sleep 0.1
    tries=$((tries - 1))
  done
  echo "$0: gave up waiting for '$1'; the screen shows:" >&2
  tmux -L "$server" capture-pane -p -t "$pane" >&2 2>/dev/null || true
  return 1
}

# Waits up to 20 seconds for the door (and its caller) to end.
wait_end() {
  tries=200
  while tmux -L "$server" has-session -t shot 2>/dev/null; do
    [ $tries -gt 0 ] || { echo "$0: the door did not end" >&2; return 1; }
    sleep 0.1
    tries=$((tries - 1))
  done
}

# A fresh door directory from demo/, with the pictures' tagline and prompt.
make_door() {
  door=$scratch/door
  rm -rf "$door"
  mkdir -p "$door"
  cp -R "$here/demo/." "$door/"
  printf '%s\r\n' "$TAGLINE" >"$door/TAGLINES.TAG"
  # The prompt's first frame alone, under every prompt name: the prompt the
  # door picks and the frame it shows when the picture is taken are then
  # always the same.
  head -n 1 "$here/demo/Prompts/$PROMPT" >"$scratch/prompt"
  for n in 1 2 3 4 5 6 7 8 9 10; do
    cp "$scratch/prompt" "$door/Prompts/Enter$n.ANS"
  done
  # A demo without its control file still gets pictures: make one with the
  # doorctl built beside the door.
  if [ ! -f "$door/Door.Ctl" ]; then
    "$doorctl" init "$door/Door.Ctl" --sysop="Jane Doe" --bbs="The Quilted Byte" --kind=local
  fi
}

# door_script NAME LINE DOOR-ARGS...: the door's command line, as a script in
# the scratch directory (so that no path needs quoting twice).
door_script() {
  name=$1
  line=$2
  shift 2
  rm -f "$shots/$name.png"
  {
    echo '#!/bin/sh'
    printf 'cd %s || exit 1\n' "$(quote "$door")"
    printf 'PATH=%s:$PATH\n' "$(quote "$scratch/bin")"
    # The door's console socket for quilbo-spy in the scratch directory.
    printf 'XDG_RUNTIME_DIR=%s; export XDG_RUNTIME_DIR\n' "$(quote "$scratch/run")"
    printf 'exec quilbo --screen=%s --line=%s --screen-dump=%s' "${SCREEN:-tty}" "$line" \
      "$(quote "$shots/$name.png")"
    for a in "$@"; do printf ' %s' "$(quote "$a")"; done
    echo
  } >"$scratch/run-door"
  chmod +x "$scratch/run-door"
}

# The text in single quotes for sh.
quote() {
  printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"
}

# start NAME DOOR-ARGS...: a local door (no line) in the pane.
start() {
  name=$1
  shift
  make_door
  door_script "$name" none "$@"
  tmux -L "$server" -f /dev/null new-session -d -s shot -n door -x 80 -y 25 "$(quote "$scratch/run-door")"
}

# start_with_caller NAME: a door for the caller of a DOOR.SYS, on a line that
# socat hands it once the caller has connected to a socket in the scratch
# directory; the caller's terminal is a second window.
start_with_caller() {
  name=$1
  make_door
  "$doorctl" set "$door/Door.Ctl" kind=door.sys >/dev/null
  printf '%s\r\n' COM1: 38400 8 1 38400 Y Y Y Y "$GUEST" Internet 000-000-0000 \
    000-000-0000 x 10 1 01/01/99 1800 30 GR >"$door/DOOR.SYS"
  door_script "$name" stdio
  socket=$scratch/line
  mkdir -p "$scratch/run"
  rm -f "$socket"
  # nofork: socat becomes the door, so the pane's process is the door's.
  tmux -L "$server" -f /dev/null new-session -d -s shot -n door -x 80 -y 25 \
    "exec socat $(quote "UNIX-LISTEN:$socket") $(quote "EXEC:$scratch/run-door,nofork")"
  tries=100
  until [ -S "$socket" ]; do
    [ $tries -gt 0 ] || { echo "$0: the door's line did not open" >&2; return 1; }
    sleep 0.1
    tries=$((tries - 1))
  done
  tmux -L "$server" new-window -d -t shot: -n caller "exec socat -,raw,echo=0 $(quote "UNIX-CONNECT:$socket")"
}

# Keys into a window: tmux key names (Enter, F1, M-c) or, with -l, text.
keys() {
  tmux -L "$server" send-keys -t "$pane" "$@"
}
caller_keys() {
  tmux -L "$server" send-keys -t shot:caller "$@"
}

stop() {
  pid=$(tmux -L "$server" display -p -t "$pane" '#{pane_pid}')
  kill -TERM "$pid"
  wait_end
}

check() {
  if [ "$(head -c 4 "$shots/$1.png" 2>/dev/null | od -An -c | tr -d ' ')" = "211PNG" ]; then
    echo "$1.png"
  else
    echo "$0: $1.png is not a picture (does this quilbo write PNG screen dumps?)" >&2
    return 1
  fi
}

# A local session with the caller's name typed, at the prompt once the
# tagline is typed out.
at_prompt() {
  start "$1" /L
  wait_for "Please enter your name"
  keys -l "$CALLER"
  keys Enter
  wait_for "$TAGLINE"
  wait_for "PRESS A KEY"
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

# The tagline typed out, the caller at the animated prompt.
at_prompt tagline
stop
check tagline

# The sysop's help line on the status row (F1).
at_prompt status-help
keys F1
wait_for "Toggle"
stop
check status-help

# The sysop breaks in with Alt-C and types two lines of chat.
at_prompt chat
keys M-c
wait_for "The SysOp wants to chat with you."
keys -l "$CHAT1"
wait_for "$CHAT1"
keys Enter
keys -l "$CHAT2"
wait_for "$CHAT2"
stop
check chat

# A chat with a caller on the line: the sysop's first line in white, the
# caller's in yellow, the sysop's answer in light cyan.
start_with_caller chat-caller
wait_for "$TAGLINE"
wait_for "PRESS A KEY"
keys M-c
wait_for "The SysOp wants to chat with you."
keys -l "$SYSOP_SAYS"
wait_for "$SYSOP_SAYS"
keys Enter
caller_keys -l "$GUEST_SAYS"
wait_for "$GUEST_SAYS"
caller_keys Enter
keys -l "$SYSOP_ANSWERS"
wait_for "$SYSOP_ANSWERS"
stop
check chat-caller

# quilbo-spy in another terminal, attached to a door that the BBS started
# without a screen: the caller at the prompt, the spy's notice on the top
# row. The spy writes the picture of its terminal when it detaches.
SCREEN=none start_with_caller spy-door
pane=shot:caller
wait_for "$TAGLINE"
wait_for "PRESS A KEY"
rm -f "$shots/spy.png"
tmux -L "$server" new-window -d -t shot: -n spy \
  "XDG_RUNTIME_DIR=$(quote "$scratch/run") exec $(quote "$spy") --screen-dump=$(quote "$shots/spy.png") 1"
pane=shot:spy
wait_for "Ctrl-] detaches"
wait_for "PRESS A KEY"
keys C-]
tries=100
until [ -s "$shots/spy.png" ]; do
  [ $tries -gt 0 ] || { echo "$0: quilbo-spy wrote no picture" >&2; exit 1; }
  sleep 0.1
  tries=$((tries - 1))
done
pane=shot:door
stop
rm -f "$shots/spy-door.png"
check spy

# The farewell: a key at the prompt ends the session.
at_prompt farewell
keys Space
wait_end
check farewell

# Only a run in which every scene worked replaces the pictures, and the
# record of their inputs last, so a picture is never newer than its record.
for picture in "$shots"/*.png; do
  cp "$picture" "$out/.$(basename "$picture").new"
  mv -f "$out/.$(basename "$picture").new" "$out/$(basename "$picture")"
done
cp "$scratch/inputs.sha256" "$out/.inputs.sha256.new"
mv -f "$out/.inputs.sha256.new" "$out/inputs.sha256"
echo "pictures and inputs.sha256 written to $out"
