#!/bin/sh
# window-session.sh COMMAND [ARG...]
#
# Runs COMMAND with a virtual display (1280x800) and a session bus of its own,
# so that several window checks can run side by side. The X server picks a
# free display number itself and names it once it accepts clients
# (-displayfd): two checks that start at once never race for one number, as
# they do with xvfb-run -a. The display ends with COMMAND, whose exit status
# this script returns.
set -eu

folder=$(mktemp -d "${TMPDIR:-/tmp}/velorin-display-XXXXXX")
server=
finish() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$folder"
}
trap finish EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

mkfifo "$folder/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$folder/display" 2>"$folder/server.log" &
server=$!
# The server writes its number when it is ready; a server that failed closes
# the pipe without writing one.
number=
read -r number <"$folder/display" || true
case "$number" in
  '' | *[!0-9]*)
    echo "window-session.sh: the virtual display did not start:" >&2
    cat "$folder/server.log" >&2
    exit 1
    ;;
esac

status=0
DISPLAY=":$number" dbus-run-session -- "$@" || status=$?
exit "$status"
