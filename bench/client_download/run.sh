#!/usr/bin/env bash
# Downloads a 1 GiB file with the peer client (certificate presented, fingerprint pinned) and,
# in the same run, with curl, both from `openssl s_server -WWW`; then the peer client from
# the HTTPS layer's own file server. Prints the throughputs and the ratio to curl.
# Usage: bench/client_download/run.sh [build dir]   (runs itself inside a network namespace
# with only loopback up; needs root for unshare)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build}"
rounds="${ROUNDS:-3}"

if [[ -z "${QV_BENCH_INSIDE:-}" ]]; then
  log="$(mktemp)"
  if ! ninja -C "$build" client_download http_download_server >"$log" 2>&1; then
    cat "$log"
    exit 1
  fi
  rm -f "$log"
  exec unshare --net --fork env QV_BENCH_INSIDE=1 bash "$0" "$build"
fi
ip link set lo up

work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

head -c $((1024 * 1024 * 1024)) /dev/urandom >"$work/file"
for who in server client; do
  openssl req -x509 -newkey rsa:2048 -nodes -subj "/CN=$who" -days 2 -keyout "$work/$who.key" \
    -out "$work/$who.pem" 2>/dev/null
done
fingerprint=$(openssl x509 -in "$work/server.pem" -noout -fingerprint -sha1 | cut -d= -f2 |
  tr -d : | tr 'A-F' 'a-f')

layer_port=44311
ref_port=44312
"$build/bench/http_download/http_download_server" "$work/file" "$layer_port" \
  "$work/server.pem" "$work/server.key" >/dev/null &
pids+=($!)
(cd "$work" && exec openssl s_server -quiet -WWW -tls1_3 -accept "$ref_port" \
  -cert server.pem -key server.key >/dev/null 2>&1) &
pids+=($!)
sleep 1
cat "$work/file" >/dev/null

ours() {
  "$build/bench/client_download/client_download" 127.0.0.1 "$1" /file "$fingerprint" \
    "$work/client.pem" "$work/client.key"
}
curl_speed() {
  curl -sk --tlsv1.3 -o /dev/null -w '%{speed_download}' "https://127.0.0.1:$1/file"
}
gbps() { awk -v b="$1" 'BEGIN{printf "%.2f", b/1e9}'; }

best_ours=0
best_curl=0
best_layer=0
for ((i = 0; i < rounds; i++)); do
  o=$(ours "$ref_port")
  c=$(curl_speed "$ref_port")
  l=$(ours "$layer_port")
  echo "round $((i + 1)): peer client $(gbps "$o") GB/s, curl $(gbps "$c") GB/s" \
    "(both from openssl s_server -WWW); peer client from the HTTPS layer $(gbps "$l") GB/s"
  best_ours=$(awk -v a="$best_ours" -v b="$o" 'BEGIN{print (b>a)?b:a}')
  best_curl=$(awk -v a="$best_curl" -v b="$c" 'BEGIN{print (b>a)?b:a}')
  best_layer=$(awk -v a="$best_layer" -v b="$l" 'BEGIN{print (b>a)?b:a}')
done
awk -v o="$best_ours" -v r="$best_curl" -v l="$best_layer" 'BEGIN{
  printf "best of %d: peer client %.2f GB/s, curl %.2f GB/s, ratio %.2fx; peer client from the HTTPS layer %.2f GB/s\n",
    '"$rounds"', o/1e9, r/1e9, o/r, l/1e9 }'
