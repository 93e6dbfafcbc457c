#!/usr/bin/env bash
# Benchmark: the program against a bare GTK + WebKitGTK program (and Chromium's
# app mode where it is installed) on a virtual display (see the Benchmark section
# of README.md). Arguments go to bench.py (--runs N, --long-hidden-seconds S, ...).
# SELVARO_EXE chooses an already built program; without it the program is built
# into build/bench for the stand-in service.
set -euo pipefail
if [ -n "${SELVARO_EXE:-}" ]; then SELVARO_EXE=$(realpath "$SELVARO_EXE"); export SELVARO_EXE; fi
cd "$(dirname "$0")/.."

tools/install-deps.sh >&2
if [ -z "${SELVARO_EXE:-}" ]; then
  cmake -S . -B build/bench -DSELVARO_SERVICE_ORIGIN=http://127.0.0.1:47815 \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build/bench -j2 --target ai-selvaro >&2
  export SELVARO_EXE=$PWD/build/bench/ai-selvaro
fi
export SELVARO_SERVICE_ORIGIN=http://127.0.0.1:47815
export PYTHONDONTWRITEBYTECODE=1

# A bound on the whole run; bench.py stops everything it started on SIGTERM.
exec timeout --foreground --kill-after=20 5400 /usr/bin/python3 bench/bench.py "$@"
