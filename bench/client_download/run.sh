#!/usr/bin/env bash
# Downloads a 1 GiB file with the peer client (certificate presented, fingerprint pinned) from
# this host's file API (content route, paired client certificate) and, in the same run, with
# curl from `openssl s_server -WWW`; then the peer client and curl side by side from that same
# `openssl s_server`. Prints the throughputs and the ratios to curl.
# Usage: bench/client_download/run.sh [build dir]   (runs itself inside a network namespace
# with only loopback up; needs root for unshare)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../lib/bench.sh
source "$(dirname "$0")/../lib/bench.sh"
bench_init 3 "$@"
bench_build_and_isolate client_download file_api_server
bench_work_dir

mkdir -p "$work/shared" "$work/state"
head -c $((1024 * 1024 * 1024)) /dev/urandom >"$work/shared/file"
for who in server client; do
  bench_certificate "$who" "$work/$who.key" "$work/$who.pem"
done
fingerprint=$(bench_fingerprint "$work/server.pem")

host_port=44311
ref_port=44312
"$build/bench/lib/file_api_server" "$work/shared" "$host_port" \
  "$work/server.pem" "$work/server.key" "$work/client.pem" "$work/state" >/dev/null &
pids+=($!)
bench_openssl_www "$work/shared" "$ref_port" ../server.pem ../server.key
sleep 1
cat "$work/shared/file" >/dev/null
host_path="/kavrel/quorvane/files/content?pairId=bench-pair&rootId=bench&path=file"

ours() {
  "$build/bench/client_download/client_download" 127.0.0.1 "$1" "$2" "$fingerprint" \
    "$work/client.pem" "$work/client.key"
}
curl_speed() {
  curl -sk --tlsv1.3 -o /dev/null -w '%{speed_download}' "https://127.0.0.1:$1/file"
}

best_host=0
best_ours=0
best_curl=0
for ((i = 0; i < rounds; i++)); do
  read -r h _ <<<"$(ours "$host_port" "$host_path")"
  c=$(curl_speed "$ref_port")
  read -r o _ <<<"$(ours "$ref_port" /file)"
  echo "round $((i + 1)): peer client from the file API $(bench_gbps "$h") GB/s," \
    "curl from openssl s_server -WWW $(bench_gbps "$c") GB/s," \
    "peer client from openssl s_server -WWW $(bench_gbps "$o") GB/s"
  best_host=$(bench_max "$best_host" "$h")
  best_curl=$(bench_max "$best_curl" "$c")
  best_ours=$(bench_max "$best_ours" "$o")
done
echo "best of $rounds: peer client from the file API $(bench_gbps "$best_host") GB/s," \
  "curl from openssl s_server -WWW $(bench_gbps "$best_curl") GB/s," \
  "ratio $(bench_ratio "$best_host" "$best_curl")x;" \
  "peer client from openssl s_server -WWW $(bench_gbps "$best_ours") GB/s," \
  "ratio $(bench_ratio "$best_ours" "$best_curl")x"
