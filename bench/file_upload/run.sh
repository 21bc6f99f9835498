#!/usr/bin/env bash
# Uploads one 1 GiB file with curl over TLS 1.3, in the same run, to this host's file API
# (prepare, then the content route with a paired client certificate; the commit included)
# and to nginx with `dav_methods PUT` over TLS, and prints both throughputs and their ratio.
# Usage: bench/file_upload/run.sh [build dir]   (runs itself inside a network namespace
# with only loopback up; needs root for unshare)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../lib/bench.sh
source "$(dirname "$0")/../lib/bench.sh"
bench_init 3 "$@"
size=$((1024 * 1024 * 1024))
bench_build_and_isolate file_api_server
bench_work_dir

mkdir -p "$work/ours" "$work/ref" "$work/state"
head -c "$size" /dev/urandom >"$work/source"
for who in host client; do
  bench_certificate "$who" "$work/$who-key.pem" "$work/$who.pem"
done

ours_port=44321
ref_port=44322
"$build/bench/lib/file_api_server" "$work/ours" "$ours_port" \
  "$work/host.pem" "$work/host-key.pem" "$work/client.pem" "$work/state" >/dev/null 2>&1 &
pids+=($!)
bench_nginx "$ref_port" "$work/host.pem" "$work/host-key.pem" "      root $work/ref;
      dav_methods PUT;"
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
  echo "round $((i + 1)): quorvane $(bench_gbps "$ours") GB/s, nginx PUT $(bench_gbps "$ref") GB/s"
  best_ours=$(bench_max "$best_ours" "$ours")
  best_ref=$(bench_max "$best_ref" "$ref")
done
echo "best of $rounds: quorvane upload $(bench_gbps "$best_ours") GB/s," \
  "nginx PUT $(bench_gbps "$best_ref") GB/s, ratio $(bench_ratio "$best_ours" "$best_ref")x"
