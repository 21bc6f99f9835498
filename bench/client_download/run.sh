#!/usr/bin/env bash
# Downloads a 1 GiB file with the peer client (certificate presented, fingerprint pinned) and,
# in the same run, with curl, both from `openssl s_server -WWW`; then the peer client from
# the HTTPS layer's own file server. Prints the throughputs and the ratio to curl.
# Usage: bench/client_download/run.sh [build dir]   (runs itself inside a network namespace
# with only loopback up; needs root for unshare)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../lib/bench.sh
source "$(dirname "$0")/../lib/bench.sh"
bench_init 3 "$@"
bench_build_and_isolate client_download http_download_server
bench_work_dir

head -c $((1024 * 1024 * 1024)) /dev/urandom >"$work/file"
for who in server client; do
  bench_certificate "$who" "$work/$who.key" "$work/$who.pem"
done
fingerprint=$(bench_fingerprint "$work/server.pem")

layer_port=44311
ref_port=44312
"$build/bench/http_download/http_download_server" "$work/file" "$layer_port" \
  "$work/server.pem" "$work/server.key" >/dev/null &
pids+=($!)
bench_openssl_www "$work" "$ref_port" server.pem server.key
sleep 1
cat "$work/file" >/dev/null

ours() {
  "$build/bench/client_download/client_download" 127.0.0.1 "$1" /file "$fingerprint" \
    "$work/client.pem" "$work/client.key"
}
curl_speed() {
  curl -sk --tlsv1.3 -o /dev/null -w '%{speed_download}' "https://127.0.0.1:$1/file"
}

best_ours=0
best_curl=0
best_layer=0
for ((i = 0; i < rounds; i++)); do
  o=$(ours "$ref_port")
  c=$(curl_speed "$ref_port")
  l=$(ours "$layer_port")
  echo "round $((i + 1)): peer client $(bench_gbps "$o") GB/s, curl $(bench_gbps "$c") GB/s" \
    "(both from openssl s_server -WWW); peer client from the HTTPS layer $(bench_gbps "$l") GB/s"
  best_ours=$(bench_max "$best_ours" "$o")
  best_curl=$(bench_max "$best_curl" "$c")
  best_layer=$(bench_max "$best_layer" "$l")
done
echo "best of $rounds: peer client $(bench_gbps "$best_ours") GB/s," \
  "curl $(bench_gbps "$best_curl") GB/s, ratio $(bench_ratio "$best_ours" "$best_curl")x;" \
  "peer client from the HTTPS layer $(bench_gbps "$best_layer") GB/s"
