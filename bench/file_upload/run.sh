#!/usr/bin/env bash
# Uploads one 1 GiB file with curl over TLS 1.3, in the same run, to this host's file API
# (prepare, then the content route with a paired client certificate; the commit included)
# and to nginx with `dav_methods PUT` over TLS, and prints both throughputs and their ratio.
# Usage: bench/file_upload/run.sh [build dir]   (runs itself inside a network namespace
# with only loopback up; needs root for unshare)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build}"
rounds="${ROUNDS:-3}"
size=$((1024 * 1024 * 1024))

if [[ -z "${QV_BENCH_INSIDE:-}" ]]; then
  log="$(mktemp)"
  if ! ninja -C "$build" file_upload_server >"$log" 2>&1; then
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

mkdir -p "$work/ours" "$work/ref" "$work/state" "$work/nginx/tmp" "$work/nginx/logs"
head -c "$size" /dev/urandom >"$work/source"
for who in host client; do
  openssl req -x509 -newkey rsa:2048 -nodes -subj "/CN=$who" -days 2 \
    -keyout "$work/$who-key.pem" -out "$work/$who.pem" 2>/dev/null
done

ours_port=44321
ref_port=44322
"$build/bench/file_upload/file_upload_server" "$work/ours" "$ours_port" \
  "$work/host.pem" "$work/host-key.pem" "$work/client.pem" "$work/state" >/dev/null 2>&1 &
pids+=($!)
cat >"$work/nginx/nginx.conf" <<CONF
daemon off;
master_process off;
user root;
worker_processes 1;
error_log $work/nginx/logs/error.log;
pid $work/nginx/nginx.pid;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $work/nginx/tmp;
  server {
    listen 127.0.0.1:$ref_port ssl;
    ssl_certificate $work/host.pem;
    ssl_certificate_key $work/host-key.pem;
    ssl_protocols TLSv1.3;
    client_max_body_size 0;
    location / {
      root $work/ref;
      dav_methods PUT;
    }
  }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
pids+=($!)
sleep 1

curl_tls=(-sk --tlsv1.3 --cert "$work/client.pem" --key "$work/client-key.pem")
files_api="https://127.0.0.1:$ours_port/kavrel/quorvane/files"

# Bytes per second of one upload to this host: prepare, then the content request.
upload_ours() {
  local name="$1" reply session token
  reply="$(curl "${curl_tls[@]}" -X POST -H 'content-type: application/json' \
    --data "{\"pairId\":\"bench-pair\",\"sessionId\":null,\"rootId\":\"bench\",\"parentPath\":\"\",\"files\":[{\"id\":\"f\",\"name\":\"$name\",\"size\":$size}]}" \
    "$files_api/upload/prepare")"
  session="$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["sessionId"])' "$reply")"
  token="$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["files"]["f"]["token"])' "$reply")"
  curl "${curl_tls[@]}" -X POST -T "$work/source" -o /dev/null -w '%{speed_upload} %{http_code}' \
    "$files_api/upload/content?pairId=bench-pair&sessionId=$session&fileId=f&token=$token"
}

upload_ref() {
  curl "${curl_tls[@]}" -T "$work/source" -o /dev/null -w '%{speed_upload} %{http_code}' \
    "https://127.0.0.1:$ref_port/$1"
}

cat "$work/source" >/dev/null
best_ours=0
best_ref=0
for ((i = 0; i < rounds; i++)); do
  read -r ours ours_code <<<"$(upload_ours "up$i")"
  read -r ref ref_code <<<"$(upload_ref "up$i")"
  if [[ "$ours_code" != 200 || ! "$ref_code" =~ ^20[14]$ ]] ||
    ! cmp -s "$work/source" "$work/ours/up$i" || ! cmp -s "$work/source" "$work/ref/up$i"; then
    echo "round $((i + 1)): failed upload (host $ours_code, reference $ref_code)" >&2
    exit 1
  fi
  rm -f "$work/ours/up$i" "$work/ref/up$i"
  echo "round $((i + 1)): quorvane $(awk -v b="$ours" 'BEGIN{printf "%.2f", b/1e9}') GB/s," \
    "nginx PUT $(awk -v b="$ref" 'BEGIN{printf "%.2f", b/1e9}') GB/s"
  best_ours=$(awk -v a="$best_ours" -v b="$ours" 'BEGIN{print (b>a)?b:a}')
  best_ref=$(awk -v a="$best_ref" -v b="$ref" 'BEGIN{print (b>a)?b:a}')
done
awk -v o="$best_ours" -v r="$best_ref" 'BEGIN{
  printf "best of %d: quorvane upload %.2f GB/s, nginx PUT %.2f GB/s, ratio %.2fx\n",
    '"$rounds"', o/1e9, r/1e9, o/r }'
