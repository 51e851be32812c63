#!/bin/bash
# run.sh <fuzz build folder> <compile|interpreter> <seconds> [work folder]
# Fuzzes one front end on one core for the given time, starting from the lang suite's programs.
# New inputs go to <work>/corpus, crash and hang inputs to <work>/artifacts (save those worth
# keeping in tests/fuzz/regressions/<front end>/ once mended).
set -e
build=$1 front=$2 seconds=$3
here=$(cd "$(dirname "$0")" && pwd)
work=${4:-$build/fuzz-$front}
mkdir -p "$work/corpus" "$work/artifacts"
# Symbolizing inside a timed-out job could deadlock it; the saved input is what matters.
export ASAN_OPTIONS=detect_leaks=0:symbolize=0
exec "$build/tests/fuzz/fuzz_$front" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 -close_fd_mask=3 \
    -dict="$here/norv.dict" -artifact_prefix="$work/artifacts/" "$work/corpus" "$here/../lang"
