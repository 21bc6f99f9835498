#!/usr/bin/env bash
# Sort and search of a listing of 100,000 entries in the browser's view model, and in the
# same run `sort(1)` and `grep(1)` on the same names (which include their process start and
# read a file, but do the same comparison and substring work).
# Usage: bench/browser_listing/run.sh [build dir]   (ROUNDS=5 by default)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../lib/bench.sh
source "$(dirname "$0")/../lib/bench.sh"
bench_init 5 "$@"

ninja -C "$build" browser_listing_bench >/dev/null
bench_work_dir
entries=100000

HOME="$work" XDG_RUNTIME_DIR="$work" \
  "$build/bench/browser_listing/browser_listing_bench" "$entries" "$rounds" "$work/names.txt"

best_of() {
  local best=""
  for ((i = 0; i < rounds; i++)); do
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    t=$(((end - start) / 1000))
    if [[ -z "$best" || $t -lt $best ]]; then best=$t; fi
  done
  python3 -c "print('%.2f' % ($best / 1000))"
}
echo "LC_ALL=C sort -f of the names: $(LC_ALL=C best_of sort -f "$work/names.txt") ms (includes process start)"
echo "grep -Fi 12 on the names: $(best_of grep -Fi 12 "$work/names.txt") ms (includes process start)"
