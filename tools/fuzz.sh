#!/usr/bin/env bash
# Runs the fuzz targets (tests/fuzz) at length, one after another, at the
# lowest priority:
#
#   tools/fuzz.sh [--seconds N] [--runs M] [target ...]
#
# Each target runs N seconds (default 600), or until it has run M inputs when
# that comes first, on its seed corpus; inputs found
# new go to build/fuzz/tests/fuzz/corpus/<target>/, crashes to
# build/fuzz/tests/fuzz/findings/<target>/. A crash found is fixed, and its
# input copied into tests/fuzz/corpus/<target>/ so every test run tries it again.
# The closing lines of each run give its executions. An input counts as hung
# after 60 s: at this priority on a busy machine a quick input can wait seconds
# for the processor.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=600
runs=-1  # libFuzzer's "no limit"
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --) shift; break ;;
    -*) echo "usage: tools/fuzz.sh [--seconds N] [--runs M] [target ...]" >&2; exit 2 ;;
    *) break ;;
  esac
done

cmake --preset fuzz >/dev/null
nice -n 19 cmake --build --preset fuzz

# Crash reports name functions and lines, with the symbolizer the build found for the tests.
symbolizer=$(sed -n 's/^SELVARO_SYMBOLIZER:FILEPATH=//p' build/fuzz/CMakeCache.txt)
if [ -x "$symbolizer" ]; then
  export ASAN_SYMBOLIZER_PATH=$symbolizer UBSAN_SYMBOLIZER_PATH=$symbolizer
fi

fuzz_dir=build/fuzz/tests/fuzz
if [ $# -eq 0 ]; then
  set -- $(cd tests/fuzz && ls -d corpus/*/ | xargs -n1 basename)
fi
status=0
for target in "$@"; do
  mkdir -p "$fuzz_dir/corpus/$target" "$fuzz_dir/findings/$target"
  echo "== $target: $seconds s"
  nice -n 19 "$fuzz_dir/$target" -max_total_time="$seconds" -runs="$runs" -timeout=60 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$fuzz_dir/findings/$target/" \
    "$fuzz_dir/corpus/$target" "tests/fuzz/corpus/$target" || status=1
done
exit $status
