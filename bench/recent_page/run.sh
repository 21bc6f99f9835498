#!/usr/bin/env bash
# A history of 1,000 entries (the largest depth): the time on the GUI thread to open the
# Recent page's model and to filter it by a chip, each with the frame that shows the list,
# beside the same list shown by a plain model reset of 1,000 rows.
# Usage: bench/recent_page/run.sh [build dir]   (ROUNDS=5 by default)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../lib/bench.sh
source "$(dirname "$0")/../lib/bench.sh"
bench_init 5 "$@"

ninja -C "$build" recent_page_bench >/dev/null
bench_work_dir
HOME="$work" XDG_RUNTIME_DIR="$work" QT_QPA_PLATFORM=offscreen \
  "$build/bench/recent_page/recent_page_bench" 1000 "$rounds"
