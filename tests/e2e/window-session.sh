#!/bin/sh
# window-session.sh COMMAND [ARG...]
#
# Runs COMMAND with a virtual display (1280x800) and a session bus of its own,
# so that several window checks can run side by side. The X server picks a
# free display number itself and names it once it accepts clients
# (-displayfd): two checks that start at once never race for one number, as
# they do with xvfb-run -a. The display and the bus end with COMMAND, whose
# exit status this script returns.
set -eu

folder=$(mktemp -d "${TMPDIR:-/tmp}/velorin-display-XXXXXX")
server=
bus=
finish() {
  for process in $server $bus; do
    kill "$process" 2>/dev/null || true
    wait "$process" 2>/dev/null || true
  done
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

# The bus has the session bus's rules but starts no service on demand. A
# standard session bus starts the desktop portals when the window asks for
# the colour scheme. They outlive the check and keep its output open, so
# the test runner waits on them, and the document portal mounts its folder
# in the real home, where the portals of checks running side by side
# collide and hang.
cat >"$folder/bus.conf" <<CONFIG
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$folder</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONFIG
mkfifo "$folder/bus"
dbus-daemon --config-file="$folder/bus.conf" --nofork --print-address=4 \
  4>"$folder/bus" </dev/null >/dev/null 2>"$folder/bus.log" &
bus=$!
address=
read -r address <"$folder/bus" || true
if [ -z "$address" ]; then
  echo "window-session.sh: the session bus did not start:" >&2
  cat "$folder/bus.log" >&2
  exit 1
fi

status=0
DISPLAY=":$number" DBUS_SESSION_BUS_ADDRESS="$address" "$@" || status=$?
exit "$status"
