#!/usr/bin/env bash
# The browser page as the program shows it, beside the core alone in the same run: a 1 GiB
# download from a real host core over loopback TLS through the page (progress on its tile)
# against the page's download manager without the page; the folder of 2,000 small files
# downloaded from its tile's action against the same manager alone; that folder to its
# first rows on screen against the bare listing request, and its time after the listing
# against a plain ListView given as many rows; the delegates of 100,000 entries scrolled to
# the end and Shift+Down over them, each against a plain ListView.
# Usage: bench/browser_page/run.sh [build dir]   (ROUNDS=5 by default; runs itself inside a
# network namespace with only loopback up; needs root for unshare)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../lib/bench.sh
source "$(dirname "$0")/../lib/bench.sh"
bench_init 5 "$@"
bench_build_and_isolate browser_page_bench
bench_work_dir

mkdir -p "$work/share/many" "$work/home"
head -c $((1024 * 1024 * 1024)) /dev/urandom >"$work/share/big.bin"
for ((i = 0; i < 2000; i++)); do printf '%d\n' "$i" >"$work/share/many/entry-$i.txt"; done
cat "$work/share/big.bin" >/dev/null
HOME="$work/home" XDG_RUNTIME_DIR="$work/home" XDG_DATA_HOME="$work/home/data" \
  XDG_CACHE_HOME="$work/home/cache" XDG_CONFIG_HOME="$work/home/config" QT_QPA_PLATFORM=offscreen \
  "$build/bench/browser_page/browser_page_bench" "$work/share" "$rounds" big.bin many
