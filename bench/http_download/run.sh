#!/usr/bin/env bash
# Downloads a 1 GiB file with curl over TLS 1.3 from the HTTPS layer and, in the same run,
# from `openssl s_server -WWW`, and prints both throughputs and their ratio. Then sets the
# layer's client beside curl, both downloading from `openssl s_server -WWW`.
# Usage: bench/http_download/run.sh [build dir]   (runs itself inside a network namespace
# with only loopback up; needs root for unshare)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../lib/bench.sh
source "$(dirname "$0")/../lib/bench.sh"
bench_init 3 "$@"
bench_build_and_isolate http_download_server http_download_client
bench_work_dir

head -c $((1024 * 1024 * 1024)) /dev/urandom >"$work/file"
bench_certificate bench "$work/key.pem" "$work/cert.pem"

ours_port=44301
ref_port=44302
"$build/bench/http_download/http_download_server" "$work/file" "$ours_port" \
  "$work/cert.pem" "$work/key.pem" >/dev/null &
pids+=($!)
bench_openssl_www "$work" "$ref_port" cert.pem key.pem
sleep 1

ours_pid=${pids[0]}
ref_pid=$(pgrep -P "${pids[1]}" openssl || echo "${pids[1]}")

# CPU seconds (user + system) a process has used so far.
cpu_seconds() {
  awk -v hz="$(getconf CLK_TCK)" '{print ($14 + $15) / hz}' "/proc/$1/stat"
}
seconds_between() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.2f", b-a}'; }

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
  echo "round $((i + 1)): quorvane $(bench_gbps "$ours") GB/s" \
    "($(seconds_between "$c0" "$c1") s CPU)," \
    "openssl s_server $(bench_gbps "$ref") GB/s" \
    "($(seconds_between "$r0" "$r1") s CPU)"
  best_ours=$(bench_max "$best_ours" "$ours")
  best_ref=$(bench_max "$best_ref" "$ref")
done
echo "best of $rounds: quorvane $(bench_gbps "$best_ours") GB/s," \
  "openssl s_server -WWW $(bench_gbps "$best_ref") GB/s, ratio $(bench_ratio "$best_ours" "$best_ref")x"

best_client=0
best_curl=0
for ((i = 0; i < rounds; i++)); do
  client=$("$build/bench/http_download/http_download_client" 127.0.0.1 "$ref_port" /file)
  plain=$(download "$ref_port")
  best_client=$(bench_max "$best_client" "$client")
  best_curl=$(bench_max "$best_curl" "$plain")
done
echo "client, best of $rounds from openssl s_server: quorvane $(bench_gbps "$best_client") GB/s," \
  "curl $(bench_gbps "$best_curl") GB/s, ratio $(bench_ratio "$best_client" "$best_curl")x"
