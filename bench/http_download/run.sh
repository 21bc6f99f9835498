#!/usr/bin/env bash
# Downloads a 1 GiB file with curl over TLS 1.3 from the HTTPS layer and, in the same run,
# from `openssl s_server -WWW`, and prints both throughputs and their ratio. Then sets the
# layer's client beside curl, both downloading from `openssl s_server -WWW`.
# Usage: bench/http_download/run.sh [build dir]   (runs itself inside a network namespace
# with only loopback up; needs root for unshare)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build}"
rounds="${ROUNDS:-3}"

if [[ -z "${QV_BENCH_INSIDE:-}" ]]; then
  log="$(mktemp)"
  if ! ninja -C "$build" http_download_server http_download_client >"$log" 2>&1; then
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
openssl req -x509 -newkey rsa:2048 -nodes -subj "/CN=bench" -days 2 \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null

ours_port=44301
ref_port=44302
"$build/bench/http_download/http_download_server" "$work/file" "$ours_port" \
  "$work/cert.pem" "$work/key.pem" >/dev/null &
pids+=($!)
(cd "$work" && exec openssl s_server -quiet -WWW -tls1_3 -accept "$ref_port" \
  -cert cert.pem -key key.pem >/dev/null 2>&1) &
pids+=($!)
sleep 1

ours_pid=${pids[0]}
ref_pid=$(pgrep -P "${pids[1]}" openssl || echo "${pids[1]}")

# CPU seconds (user + system) a process has used so far.
cpu_seconds() {
  awk -v hz="$(getconf CLK_TCK)" '{print ($14 + $15) / hz}' "/proc/$1/stat"
}

# Bytes per second of one download (the file is in the page cache after the first read).
download() {
  curl -sk --tlsv1.3 -o /dev/null -w '%{speed_download}' "https://127.0.0.1:$1/file"
}

cat "$work/file" >/dev/null
best_ours=0
best_ref=0
for ((i = 0; i < rounds; i++)); do
  c0=$(cpu_seconds "$ours_pid")
  ours=$(download "$ours_port")
  c1=$(cpu_seconds "$ours_pid")
  r0=$(cpu_seconds "$ref_pid")
  ref=$(download "$ref_port")
  r1=$(cpu_seconds "$ref_pid")
  echo "round $((i + 1)): quorvane $(awk -v b="$ours" 'BEGIN{printf "%.2f", b/1e9}') GB/s" \
    "($(awk -v a="$c0" -v b="$c1" 'BEGIN{printf "%.2f", b-a}') s CPU)," \
    "openssl s_server $(awk -v b="$ref" 'BEGIN{printf "%.2f", b/1e9}') GB/s" \
    "($(awk -v a="$r0" -v b="$r1" 'BEGIN{printf "%.2f", b-a}') s CPU)"
  best_ours=$(awk -v a="$best_ours" -v b="$ours" 'BEGIN{print (b>a)?b:a}')
  best_ref=$(awk -v a="$best_ref" -v b="$ref" 'BEGIN{print (b>a)?b:a}')
done
awk -v o="$best_ours" -v r="$best_ref" 'BEGIN{
  printf "best of %d: quorvane %.2f GB/s, openssl s_server -WWW %.2f GB/s, ratio %.2fx\n",
    '"$rounds"', o/1e9, r/1e9, o/r }'

best_client=0
best_curl=0
for ((i = 0; i < rounds; i++)); do
  client=$("$build/bench/http_download/http_download_client" 127.0.0.1 "$ref_port" /file)
  plain=$(download "$ref_port")
  best_client=$(awk -v a="$best_client" -v b="$client" 'BEGIN{print (b>a)?b:a}')
  best_curl=$(awk -v a="$best_curl" -v b="$plain" 'BEGIN{print (b>a)?b:a}')
done
awk -v o="$best_client" -v r="$best_curl" 'BEGIN{
  printf "client, best of %d from openssl s_server: quorvane %.2f GB/s, curl %.2f GB/s, ratio %.2fx\n",
    '"$rounds"', o/1e9, r/1e9, o/r }'
