#!/usr/bin/env bash
# Builds everything and runs every test: the Linux build with its unit and
# end-to-end tests, the Windows cross build with its tests under Wine, and a
# short run of every fuzz target (tools/fuzz.sh runs them at length).
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh

# The tests run the program against the stand-in service on loopback.
cmake --preset linux -DSELVARO_SERVICE_ORIGIN=http://127.0.0.1:47815 >/dev/null
cmake --build --preset linux
ctest --preset linux

cmake --preset windows >/dev/null
cmake --build --preset windows
# The unit tests and the executable's resources and behaviour, under Wine in a
# virtual display (tests/win).
ctest --preset windows

# Every parser of outside bytes, a few seconds each, with the sanitizers (tests/fuzz).
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
ctest --preset fuzz
