#!/usr/bin/env bash
# The uploads panel as the program shows it, beside the upload queue alone in the same run,
# both sending to a real host core over loopback TLS: a 1 GiB file, 2,000 small files with
# the list visible and 100 small files; and the GUI thread's time per panel update at 100
# and at 2,000 items.
# Usage: bench/uploads_panel/run.sh [build dir]   (ROUNDS=5 by default; runs itself inside a
# network namespace with only loopback up; needs root for unshare)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../lib/bench.sh
source "$(dirname "$0")/../lib/bench.sh"
bench_init 5 "$@"
bench_build_and_isolate uploads_panel_bench
bench_work_dir

mkdir -p "$work/files/small" "$work/share" "$work/home"
head -c $((1024 * 1024 * 1024)) /dev/urandom >"$work/files/big.bin"
for ((i = 0; i < 2000; i++)); do
  head -c 4096 /dev/urandom >"$work/files/small/$(printf 'small-%04d.bin' "$i")"
done
cat "$work/files/big.bin" "$work"/files/small/* >/dev/null
HOME="$work/home" XDG_RUNTIME_DIR="$work/home" XDG_DATA_HOME="$work/home/data" \
  XDG_CACHE_HOME="$work/home/cache" XDG_CONFIG_HOME="$work/home/config" QT_QPA_PLATFORM=offscreen \
  "$build/bench/uploads_panel/uploads_panel_bench" "$work/files" "$rounds" "$work/share"
