#!/usr/bin/env bash
# Downloads one 1 GiB file with curl over TLS 1.3, in the same run, from this host's file API
# (content route, paired client certificate) and from `openssl s_server -WWW`, and prints both
# throughputs and their ratio.
# Usage: bench/file_download/run.sh [build dir]   (runs itself inside a network namespace
# with only loopback up; needs root for unshare)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build}"
rounds="${ROUNDS:-3}"

if [[ -z "${QV_BENCH_INSIDE:-}" ]]; then
  log="$(mktemp)"
  if ! ninja -C "$build" file_download_server >"$log" 2>&1; then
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

mkdir -p "$work/shared" "$work/state"
head -c $((1024 * 1024 * 1024)) /dev/urandom >"$work/shared/file"
for who in host client; do
  openssl req -x509 -newkey rsa:2048 -nodes -subj "/CN=$who" -days 2 \
    -keyout "$work/$who-key.pem" -out "$work/$who.pem" 2>/dev/null
done

ours_port=44311
ref_port=44312
"$build/bench/file_download/file_download_server" "$work/shared" "$ours_port" \
  "$work/host.pem" "$work/host-key.pem" "$work/client.pem" "$work/state" >/dev/null &
pids+=($!)
(cd "$work/shared" && exec openssl s_server -quiet -WWW -tls1_3 -accept "$ref_port" \
  -cert ../host.pem -key ../host-key.pem >/dev/null 2>&1) &
pids+=($!)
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
  echo "round $((i + 1)): quorvane $(awk -v b="$ours" 'BEGIN{printf "%.2f", b/1e9}') GB/s," \
    "openssl s_server $(awk -v b="$ref" 'BEGIN{printf "%.2f", b/1e9}') GB/s"
  best_ours=$(awk -v a="$best_ours" -v b="$ours" 'BEGIN{print (b>a)?b:a}')
  best_ref=$(awk -v a="$best_ref" -v b="$ref" 'BEGIN{print (b>a)?b:a}')
done
awk -v o="$best_ours" -v r="$best_ref" 'BEGIN{
  printf "best of %d: quorvane file API %.2f GB/s, openssl s_server -WWW %.2f GB/s, ratio %.2fx\n",
    '"$rounds"', o/1e9, r/1e9, o/r }'
