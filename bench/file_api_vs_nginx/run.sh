#!/usr/bin/env bash
# The three host figures side by side with nginx serving the same folder, in one run, both
# over TLS 1.3 and both asking for the client's certificate, runs alternating:
#   list      one folder of 2,000 files on a fresh connection (curl; the peer client):
#             the file API's list route against nginx's JSON autoindex
#   download  one 1 GiB file (curl; the peer client): the content route against nginx
#   upload    one 1 GiB file with curl: prepare and content against nginx `dav_methods PUT`
# Each prints the best and the median of both sides and the ratios (ours over nginx; for
# times, nginx over ours, so above 1 is faster on both).
# Usage: bench/file_api_vs_nginx/run.sh [build dir]   (ROUNDS: rounds of the big transfers,
# LIST_ROUNDS: rounds of the listing; runs itself inside a network namespace with only
# loopback up; needs root for unshare)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../lib/bench.sh
source "$(dirname "$0")/../lib/bench.sh"
bench_init 5 "$@"
list_rounds="${LIST_ROUNDS:-15}"
list_files=2000
size=$((1024 * 1024 * 1024))
bench_build_and_isolate file_api_server client_download
bench_work_dir

mkdir -p "$work/shared/list" "$work/shared/up" "$work/state"
# Names with a spread of extensions, as a real folder has, so the MIME lookup is exercised.
extensions=(txt jpg png pdf mp4 docx zip bin json c)
for ((i = 0; i < list_files; i++)); do
  printf 'entry %d\n' "$i" >"$work/shared/list/File $i.${extensions[$((i % 10))]}"
done
head -c "$size" /dev/urandom >"$work/shared/file"
for who in host client; do
  bench_certificate "$who" "$work/$who-key.pem" "$work/$who.pem"
done
fingerprint=$(bench_fingerprint "$work/host.pem")

ours_port=44341
ref_port=44342
"$build/bench/lib/file_api_server" "$work/shared" "$ours_port" \
  "$work/host.pem" "$work/host-key.pem" "$work/client.pem" "$work/state" >/dev/null 2>&1 &
pids+=($!)
bench_nginx "$ref_port" "$work/host.pem" "$work/host-key.pem" "      root $work/shared;
      autoindex on;
      autoindex_format json;
      dav_methods PUT;"
bench_wait_port "$ours_port" "$ref_port"

curl_tls=(-sk --tlsv1.3 --cert "$work/client.pem" --key "$work/client-key.pem")
api_path="/kavrel/quorvane/files"
ours_base="https://127.0.0.1:$ours_port"
ref_base="https://127.0.0.1:$ref_port"
ours_list="$api_path/list?pairId=bench-pair&rootId=bench&path=list"
ours_file="$api_path/content?pairId=bench-pair&rootId=bench&path=file"

peer() {
  "$build/bench/client_download/client_download" 127.0.0.1 "$1" "$2" "$fingerprint" \
    "$work/client.pem" "$work/client-key.pem"
}

# Both listings must hold every file before anything is timed.
check_listing() {
  python3 - "$1" "$2" "$list_files" <<'PY'
import json, sys
body = json.load(open(sys.argv[2]))
entries = body["entries"] if sys.argv[1] == "ours" else body
if len(entries) != int(sys.argv[3]) or (sys.argv[1] == "ours" and body["truncated"]):
    sys.exit(f"{sys.argv[1]} listed {len(entries)} of {sys.argv[3]} files")
PY
}
curl "${curl_tls[@]}" -o "$work/ours.json" "$ours_base$ours_list"
curl "${curl_tls[@]}" -o "$work/ref.json" "$ref_base/list/"
check_listing ours "$work/ours.json"
check_listing ref "$work/ref.json"

# Seconds to the TLS session, to the first byte and to the end, and the bytes of one listing.
list_curl() {
  curl "${curl_tls[@]}" -o /dev/null \
    -w '%{time_appconnect} %{time_starttransfer} %{time_total} %{size_download} %{http_code}' "$1"
}

declare -A v
add() { v[$1]+="$2 "; }
# shellcheck disable=SC2086
summary() { bench_summary "$1" ${v[$2]}; }

echo "load before: $(uptime)"
for ((i = 0; i < list_rounds; i++)); do
  read -r oh of ot os oc <<<"$(list_curl "$ours_base$ours_list")"
  read -r rh rf rt rs rc <<<"$(list_curl "$ref_base/list/")"
  if [[ "$oc" != 200 || "$rc" != 200 ]]; then
    echo "listing round $((i + 1)): status $oc from quorvane, $rc from nginx" >&2
    exit 1
  fi
  read -r _ op ob <<<"$(peer "$ours_port" "$ours_list")"
  read -r _ rp rb <<<"$(peer "$ref_port" /list/)"
  add ours_list_total "$ot"; add ours_list_first "$of"; add ours_list_tls "$oh"
  add ref_list_total "$rt"; add ref_list_first "$rf"; add ref_list_tls "$rh"
  add ours_list_peer "$op"; add ref_list_peer "$rp"
  ours_list_bytes=$os ref_list_bytes=$rs
  [[ "$ob" == "$os" && "$rb" == "$rs" ]] || {
    echo "listing round $((i + 1)): the peer client got $ob and $rb bytes" >&2
    exit 1
  }
done

# One upload to this host: prepare, then the content request; bytes per second and status.
upload_ours() {
  local name="$1" reply session token
  reply="$(curl "${curl_tls[@]}" -X POST -H 'content-type: application/json' \
    --data "{\"pairId\":\"bench-pair\",\"sessionId\":null,\"rootId\":\"bench\",\"parentPath\":\"up\",\"files\":[{\"id\":\"f\",\"name\":\"$name\",\"size\":$size}]}" \
    "$ours_base$api_path/upload/prepare")"
  session="$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["sessionId"])' "$reply")"
  token="$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["files"]["f"]["token"])' "$reply")"
  curl "${curl_tls[@]}" -X POST -T "$work/shared/file" -o /dev/null \
    -w '%{speed_upload} %{http_code}' \
    "$ours_base$api_path/upload/content?pairId=bench-pair&sessionId=$session&fileId=f&token=$token"
}
upload_ref() {
  curl "${curl_tls[@]}" -T "$work/shared/file" -o /dev/null -w '%{speed_upload} %{http_code}' \
    "$ref_base/up/$1"
}
download_curl() {
  curl "${curl_tls[@]}" -o /dev/null -w '%{speed_download} %{size_download} %{http_code}' "$1"
}

cat "$work/shared/file" >/dev/null
for ((i = 0; i < rounds; i++)); do
  read -r od os oc <<<"$(download_curl "$ours_base$ours_file")"
  read -r rd rs rc <<<"$(download_curl "$ref_base/file")"
  if [[ "$oc" != 200 || "$os" != "$size" || "$rc" != 200 || "$rs" != "$size" ]]; then
    echo "download round $((i + 1)): quorvane $oc ($os bytes), nginx $rc ($rs bytes)" >&2
    exit 1
  fi
  read -r op _ ob <<<"$(peer "$ours_port" "$ours_file")"
  read -r rp _ rb <<<"$(peer "$ref_port" /file)"
  if [[ "$ob" != "$size" || "$rb" != "$size" ]]; then
    echo "download round $((i + 1)): the peer client got $ob and $rb bytes" >&2
    exit 1
  fi
  read -r ou ouc <<<"$(upload_ours "q$i")"
  read -r ru ruc <<<"$(upload_ref "n$i")"
  if [[ "$ouc" != 200 || ! "$ruc" =~ ^20[14]$ ]] ||
    ! cmp -s "$work/shared/file" "$work/shared/up/q$i" ||
    ! cmp -s "$work/shared/file" "$work/shared/up/n$i"; then
    echo "upload round $((i + 1)): quorvane $ouc, nginx $ruc, or the files differ" >&2
    exit 1
  fi
  rm -f "$work/shared/up/q$i" "$work/shared/up/n$i"
  add ours_down "$od"; add ref_down "$rd"; add ours_down_peer "$op"; add ref_down_peer "$rp"
  add ours_up "$ou"; add ref_up "$ru"
  echo "round $((i + 1)): download $(bench_gbps "$od") / $(bench_gbps "$rd") GB/s," \
    "peer client $(bench_gbps "$op") / $(bench_gbps "$rp") GB/s," \
    "upload $(bench_gbps "$ou") / $(bench_gbps "$ru") GB/s (quorvane / nginx)"
done
echo "load after: $(uptime)"

# report <label> <unit> <max|min> <ours key> <nginx key> [scale]: one row of figures.
report() {
  local label="$1" unit="$2" order="$3" ours ref scale="${6:-1}"
  ours=$(summary "$order" "$4")
  ref=$(summary "$order" "$5")
  awk -v l="$label" -v u="$unit" -v o="$order" -v s="$scale" \
    -v ob="$(bench_field "$ours" best)" -v om="$(bench_field "$ours" median)" \
    -v rb="$(bench_field "$ref" best)" -v rm="$(bench_field "$ref" median)" 'BEGIN {
      rbest = (o == "max") ? ob / rb : rb / ob
      rmed = (o == "max") ? om / rm : rm / om
      printf "%-28s quorvane best %.2f median %.2f %s | nginx best %.2f median %.2f %s | ratio best %.2fx median %.2fx\n",
        l, ob * s, om * s, u, rb * s, rm * s, u, rbest, rmed
    }'
}
echo "listing of $list_files files, fresh connection, $list_rounds rounds" \
  "(bytes: quorvane $ours_list_bytes, nginx $ref_list_bytes):"
report "  curl, to the TLS session" ms min ours_list_tls ref_list_tls 1000
report "  curl, to the first byte" ms min ours_list_first ref_list_first 1000
report "  curl, whole listing" ms min ours_list_total ref_list_total 1000
report "  peer client, whole listing" ms min ours_list_peer ref_list_peer 1000
echo "1 GiB files, $rounds rounds:"
report "  download, curl" GB/s max ours_down ref_down 1e-9
report "  download, peer client" GB/s max ours_down_peer ref_down_peer 1e-9
report "  upload, curl" GB/s max ours_up ref_up 1e-9
