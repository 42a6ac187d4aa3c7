#!/bin/sh
# The demo program itself starts its server, shows the module's versions beside the server's and
# saves a picture of them (its screenshot hook), all with a home folder of its own.
set -u
demo="$1"
home=$(mktemp -d)
HOME="$home" XDG_CACHE_HOME="$home/.cache" QT_QPA_PLATFORM=offscreen \
  VENDREL_DEMO_SCREENSHOT="$home/shot.png" timeout 120 "$demo" --durnic
status=$?
[ "$status" -eq 0 ] && [ -s "$home/shot.png" ] || { echo "demo: status $status, no picture" >&2; status=1; }
# The demo's update server ends with it.
if pgrep -f "$home/.cache/VendrelZadIrDemo/demo_update_server.py" >/dev/null; then
  echo "demo: the update server outlived the demo" >&2
  status=1
fi
rm -rf "$home"
exit "$status"
