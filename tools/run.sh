#!/usr/bin/env bash
# Builds the program and runs it on the stand-in service. Without a display it
# starts a virtual one, waits until the page has painted, writes a screenshot
# and prints where it is; a window still blank after the wait is an error.
# SELVARO_RUN_PORT sets the stand-in service's port (default 47815).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
port=${SELVARO_RUN_PORT:-47815}
# How long the page may take to load, and then to paint, on a busy machine.
load_limit=30
paint_limit=30
# A window with this share of its area (percent) in one colour counts as blank.
blank_share=90

tools/install-deps.sh
cmake --preset linux "-DSELVARO_SERVICE_ORIGIN=http://127.0.0.1:$port" >/dev/null
cmake --build --preset linux --target ai-selvaro

pids=()
# Last started, first stopped: the bus and the display outlive their clients.
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null && wait "${pids[i]}" 2>/dev/null || true
  done
}
trap cleanup EXIT

/usr/bin/python3 tools/standin_service.py --port "$port" &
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

# Takes the screenshot and prints how much of the program's main window on it,
# in percent, is of its commonest colour; nothing while it shows no window.
# Before the page paints, the window is one colour but for a few edge pixels.
screenshot_window_sameness() {
  local window X Y WIDTH HEIGHT commonest
  window=$(xdotool search --onlyvisible --pid "$program" 2>/dev/null | head -n 1) || true
  [ -n "$window" ] || return 0
  eval "$(xdotool getwindowgeometry --shell "$window" 2>/dev/null | grep -E '^(X|Y|WIDTH|HEIGHT)=[0-9]+$')" || return 0
  [ -n "${WIDTH:-}" ] && [ "$((WIDTH * HEIGHT))" -gt 0 ] || return 0
  import -display "$DISPLAY" -window root "$shot" 2>/dev/null || return 0
  commonest=$(convert "$shot" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage -format '%c' histogram:info:- 2>/dev/null |
              sort -rn | awk 'NR == 1 { print $1 + 0 }') || return 0
  [ -n "$commonest" ] && echo $((commonest * 100 / (WIDTH * HEIGHT)))
}

if [ -n "${headless:-}" ]; then
  # Wait until the page has loaded (the stand-in hears from it), then until
  # less than blank_share percent of the window is one colour: the page has painted.
  for _ in $(seq $((load_limit * 10))); do
    /usr/bin/python3 -c "import urllib.request; print(urllib.request.urlopen('http://127.0.0.1:$port/__reports').read().decode())" \
      2>/dev/null | grep -q DOMContentLoaded && break
    kill -0 "$program" 2>/dev/null || { echo "The program ended before its page loaded." >&2; exit 1; }
    sleep 0.1
  done
  shot="$repo/build/linux/screenshot.png"
  rm -f "$shot"
  sameness=
  for _ in $(seq $((paint_limit * 4))); do
    sameness=$(screenshot_window_sameness)
    [ -n "$sameness" ] && [ "$sameness" -lt "$blank_share" ] && break
    kill -0 "$program" 2>/dev/null || { echo "The program ended before its page painted." >&2; exit 1; }
    sleep 0.25
  done
  if [ -z "$sameness" ] || [ "$sameness" -ge "$blank_share" ]; then
    [ -f "$shot" ] || import -display "$DISPLAY" -window root "$shot"
    if [ -z "$sameness" ]; then
      echo "The program showed no window within ${paint_limit} s of its page loading; screenshot: $shot" >&2
    else
      echo "The program's window is still blank ($sameness% of it one colour) ${paint_limit} s after its page" \
           "loaded; screenshot: $shot" >&2
    fi
    exit 1
  fi
  echo "No display: the program runs on virtual display $DISPLAY; screenshot: $shot"
  echo "Press Ctrl+C to stop."
fi
wait "$program"
