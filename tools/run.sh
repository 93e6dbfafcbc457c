#!/usr/bin/env bash
# Builds the program and runs it on the stand-in service. Without a display it
# starts a virtual one, writes a screenshot and prints where it is.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

tools/install-deps.sh
cmake --preset linux -DSELVARO_SERVICE_ORIGIN=http://127.0.0.1:47815 >/dev/null
cmake --build --preset linux --target ai-selvaro

pids=()
# Last started, first stopped: the bus and the display outlive their clients.
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null && wait "${pids[i]}" 2>/dev/null || true
  done
}
trap cleanup EXIT

/usr/bin/python3 tools/standin_service.py --port 47815 &
pids+=($!)

if [ -z "${DISPLAY:-}" ]; then
  display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$display_file" &
  pids+=($!)
  for _ in $(seq 50); do [ -s "$display_file" ] && break; sleep 0.1; done
  export DISPLAY=":$(cat "$display_file")"
  openbox >/dev/null 2>&1 &
  pids+=($!)
  headless=1
fi
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  eval "$(dbus-launch --sh-syntax)"
  pids+=("$DBUS_SESSION_BUS_PID")
fi
if ! dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
     org.freedesktop.DBus.NameHasOwner string:org.kde.StatusNotifierWatcher 2>/dev/null | grep -q true; then
  # No tray on this desktop: a stand-in keeps the tray icon reachable.
  /usr/bin/python3 tests/e2e/sni_host.py &
  pids+=($!)
fi

build/linux/ai-selvaro &
program=$!
pids+=($program)

if [ -n "${headless:-}" ]; then
  # Wait until the page has loaded (the stand-in hears from it), then look.
  for _ in $(seq 150); do
    /usr/bin/python3 -c 'import urllib.request; print(urllib.request.urlopen("http://127.0.0.1:47815/__reports").read().decode())' \
      2>/dev/null | grep -q DOMContentLoaded && break
    sleep 0.1
  done
  sleep 0.5
  shot="$repo/build/linux/screenshot.png"
  import -display "$DISPLAY" -window root "$shot"
  echo "No display: the program runs on virtual display $DISPLAY; screenshot: $shot"
  echo "Press Ctrl+C to stop."
fi
wait "$program"
