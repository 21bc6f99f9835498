#!/usr/bin/env bash
# Downloads a folder of 2,000 files of 64 KiB with this client (a page's download cache,
# downloadFolder from a real host core over loopback TLS) and, in the same run, the same
# files with curl from nginx over TLS 1.3, four transfers at once on both sides; prints the
# files per second of both and their ratio.
# Usage: bench/folder_download/run.sh [build dir]   (runs itself inside a network namespace
# with only loopback up; needs root for unshare)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../lib/bench.sh
source "$(dirname "$0")/../lib/bench.sh"
bench_init 3 "$@"
files=2000
file_bytes=$((64 * 1024))
parallel=4
bench_build_and_isolate folder_download_bench
bench_work_dir

mkdir -p "$work/share/folder" "$work/sessions" "$work/fetched"
for ((i = 0; i < files; i++)); do
  head -c "$file_bytes" /dev/urandom >"$work/share/folder/f$i.bin"
done
bench_certificate host "$work/host-key.pem" "$work/host.pem"

ref_port=44331
bench_nginx "$ref_port" "$work/host.pem" "$work/host-key.pem" "      root $work/share;"
sleep 1

# One curl run over the whole list, as many transfers at once as the client's downloads.
for ((i = 0; i < files; i++)); do
  printf 'url = "https://127.0.0.1:%d/folder/f%d.bin"\noutput = "%s/fetched/f%d.bin"\n' \
    "$ref_port" "$i" "$work" "$i"
done >"$work/curl.conf"
fetch_ref() {
  rm -rf "$work/fetched" && mkdir -p "$work/fetched"
  local start end
  start=$(date +%s%N)
  curl -sk --no-progress-meter --tlsv1.3 --fail --parallel --parallel-max "$parallel" -K "$work/curl.conf"
  end=$(date +%s%N)
  local got
  got=$(find "$work/fetched" -type f -size "${file_bytes}c" | wc -l)
  if [[ "$got" != "$files" ]]; then
    echo "curl fetched $got of $files files" >&2
    exit 1
  fi
  awk -v n="$files" -v ns=$((end - start)) 'BEGIN{printf "%.1f", n/(ns/1e9)}'
}

cat "$work"/share/folder/* >/dev/null
mapfile -t ours < <("$build/bench/folder_download/folder_download_bench" "$work/share/folder" \
  "$rounds" "$work/sessions")
if [[ "${#ours[@]}" != "$rounds" ]]; then
  echo "the client benchmark ended after ${#ours[@]} of $rounds rounds" >&2
  exit 1
fi
all_ours=()
all_ref=()
for ((i = 0; i < rounds; i++)); do
  ref=$(fetch_ref)
  o=$(awk -v v="${ours[$i]}" 'BEGIN{printf "%.1f", v}')
  echo "round $((i + 1)): quorvane $o files/s, curl from nginx $ref files/s"
  all_ours+=("$o")
  all_ref+=("$ref")
done
sum_ours=$(bench_summary max "${all_ours[@]}")
sum_ref=$(bench_summary max "${all_ref[@]}")
echo "$rounds rounds ($files files of $((file_bytes / 1024)) KiB, $parallel at once):" \
  "quorvane folder download $sum_ours files/s, curl from nginx $sum_ref files/s;" \
  "ratio of bests $(bench_ratio "$(bench_field "$sum_ours" best)" "$(bench_field "$sum_ref" best)")x," \
  "of medians $(bench_ratio "$(bench_field "$sum_ours" median)" "$(bench_field "$sum_ref" median)")x"
