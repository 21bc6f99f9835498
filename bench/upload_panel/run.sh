#!/usr/bin/env bash
# The uploads panel over its upload queue: one 1 GiB file, 400 files of 4 KiB and 100 files
# of 4 KiB sent to a real host core over loopback TLS by the queue alone and by the queue with
# the panel's page shown (offscreen), in the same run, with the GUI time per redraw.
# Usage: bench/upload_panel/run.sh [build dir]   (ROUNDS=3 by default)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../lib/bench.sh
source "$(dirname "$0")/../lib/bench.sh"
bench_init 3 "$@"
bench_build_and_isolate upload_panel_bench
bench_work_dir
HOME="$work" XDG_RUNTIME_DIR="$work" \
  "$build/bench/upload_panel/upload_panel_bench" "$work" "$rounds"
