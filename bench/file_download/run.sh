#!/usr/bin/env bash
# Downloads one 1 GiB file with curl over TLS 1.3, in the same run, from this host's file API
# (content route, paired client certificate) and from `openssl s_server -WWW`, and prints both
# throughputs and their ratio.
# Usage: bench/file_download/run.sh [build dir]   (runs itself inside a network namespace
# with only loopback up; needs root for unshare)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../lib/bench.sh
source "$(dirname "$0")/../lib/bench.sh"
bench_init 3 "$@"
bench_build_and_isolate file_api_server
bench_work_dir

mkdir -p "$work/shared" "$work/state"
head -c $((1024 * 1024 * 1024)) /dev/urandom >"$work/shared/file"
for who in host client; do
  bench_certificate "$who" "$work/$who-key.pem" "$work/$who.pem"
done

ours_port=44311
ref_port=44312
"$build/bench/lib/file_api_server" "$work/shared" "$ours_port" \
  "$work/host.pem" "$work/host-key.pem" "$work/client.pem" "$work/state" >/dev/null &
pids+=($!)
bench_openssl_www "$work/shared" "$ref_port" ../host.pem ../host-key.pem
sleep 1

ours_url="https://127.0.0.1:$ours_port/kavrel/quorvane/files/content?pairId=bench-pair&rootId=bench&path=file"
ref_url="https://127.0.0.1:$ref_port/file"

# Bytes per second of one download, and its size (the same client certificate both ways).
download() {
  curl -sk --tlsv1.3 --cert "$work/client.pem" --key "$work/client-key.pem" -o /dev/null \
    -w '%{speed_download} %{size_download} %{http_code}' "$1"
}

cat "$work/shared/file" >/dev/null
expected=$((1024 * 1024 * 1024))
best_ours=0
best_ref=0
for ((i = 0; i < rounds; i++)); do
  read -r ours ours_size ours_code <<<"$(download "$ours_url")"
  read -r ref ref_size _ <<<"$(download "$ref_url")"
  if [[ "$ours_code" != 200 || "$ours_size" != "$expected" || "$ref_size" != "$expected" ]]; then
    echo "round $((i + 1)): incomplete download (host $ours_code, $ours_size bytes;" \
      "reference $ref_size bytes)" >&2
    exit 1
  fi
  echo "round $((i + 1)): quorvane $(bench_gbps "$ours") GB/s," \
    "openssl s_server $(bench_gbps "$ref") GB/s"
  best_ours=$(bench_max "$best_ours" "$ours")
  best_ref=$(bench_max "$best_ref" "$ref")
done
echo "best of $rounds: quorvane file API $(bench_gbps "$best_ours") GB/s," \
  "openssl s_server -WWW $(bench_gbps "$best_ref") GB/s, ratio $(bench_ratio "$best_ours" "$best_ref")x"
