#!/usr/bin/env bash
# Uploads 1,000 files of 1-4 KiB, four at once, in the same run:
#   - with this client's upload queue to a real host core (small_files_bench: prepare, content
#     and commit of every file, both cores' history included);
#   - with curl to this host's file API (bench/lib/file_api_server: the prepares, then one
#     content request per file), which shows the host's part alone;
#   - with curl PUT to nginx over TLS 1.3 (`dav_methods PUT`), the reference.
# Prints the files per second of each round (alternating), the best and the median, and the
# ratios to nginx.
# Usage: bench/file_upload/small_files.sh [build dir]   (ROUNDS=3 by default; runs itself
# inside a network namespace with only loopback up; needs root for unshare)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../lib/bench.sh
source "$(dirname "$0")/../lib/bench.sh"
bench_init 3 "$@"
files=1000
parallel=4
# Files per prepare request: the host takes prepare bodies of up to 64 KiB.
prepare_files=250
bench_build_and_isolate small_files_bench file_api_server
bench_work_dir

mkdir -p "$work/src" "$work/ref" "$work/api" "$work/state" "$work/share" "$work/home"
for ((i = 0; i < files; i++)); do
  head -c $((1024 + RANDOM % 3073)) /dev/urandom >"$work/src/$(printf 'f%04d.bin' "$i")"
done
for who in host client; do
  bench_certificate "$who" "$work/$who-key.pem" "$work/$who.pem"
done

api_port=44341
ref_port=44342
"$build/bench/lib/file_api_server" "$work/api" "$api_port" \
  "$work/host.pem" "$work/host-key.pem" "$work/client.pem" "$work/state" >/dev/null 2>&1 &
pids+=($!)
bench_nginx "$ref_port" "$work/host.pem" "$work/host-key.pem" "      root $work/ref;
      dav_methods PUT;
      create_full_put_path on;"
bench_wait_port "$api_port" "$ref_port"

curl_tls=(-sk --tlsv1.3 --cert "$work/client.pem" --key "$work/client-key.pem")
files_api="https://127.0.0.1:$api_port/kavrel/quorvane/files"

# Files per second of one curl run over a config file, four transfers at once; fails unless
# every reply is a success.
curl_rate() {
  local config="$1" start end codes
  start=$(date +%s%N)
  codes="$(curl "${curl_tls[@]}" --no-progress-meter --parallel --parallel-max "$parallel" -K "$config" \
    -w '%{http_code}\n')"
  end=$(date +%s%N)
  if grep -qv '^20[014]$' <<<"$codes"; then
    echo "curl: failed uploads: $(grep -v '^20[014]$' <<<"$codes" | sort | uniq -c | tr '\n' ' ')" >&2
    exit 1
  fi
  awk -v n="$files" -v ns=$((end - start)) 'BEGIN{printf "%.1f", n/(ns/1e9)}'
}

upload_ref() {
  local round="$1"
  for ((i = 0; i < files; i++)); do
    printf 'url = "https://127.0.0.1:%d/r%d/f%04d.bin"\nupload-file = "%s/src/f%04d.bin"\noutput = "/dev/null"\n' \
      "$ref_port" "$round" "$i" "$work" "$i"
  done >"$work/ref.conf"
  curl_rate "$work/ref.conf"
  rm -rf "$work/ref/r$round"
}

# The prepares are not timed (the queue's own figure includes its prepares: one or two
# requests for these files).
upload_api() {
  local round="$1" session=null reply
  mkdir -p "$work/api/r$round"
  : >"$work/api.conf"
  for ((at = 0; at < files; at += prepare_files)); do
    reply="$(python3 - "$work/src" "$at" "$prepare_files" "$session" "r$round" <<'PY' |
import json, os, sys
folder, at, count, session, parent = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
names = sorted(os.listdir(folder))[at:at + count]
print(json.dumps({"pairId": "bench-pair", "sessionId": None if session == "null" else session,
                  "rootId": "bench", "parentPath": parent,
                  "files": [{"id": n, "name": n, "size": os.path.getsize(os.path.join(folder, n))}
                            for n in names]}))
PY
      curl "${curl_tls[@]}" -X POST -H 'content-type: application/json' --data @- \
        "$files_api/upload/prepare")"
    session="$(python3 - "$reply" "$work/src" "$files_api" "$work/api.conf" <<'PY'
import json, sys
reply, folder, api, config = json.loads(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
with open(config, "a") as out:
    for file_id, ticket in sorted(reply["files"].items()):
        out.write(f'url = "{api}/upload/content?pairId=bench-pair&sessionId={reply["sessionId"]}'
                  f'&fileId={file_id}&token={ticket["token"]}"\n'
                  f'upload-file = "{folder}/{file_id}"\nrequest = "POST"\noutput = "/dev/null"\n')
print(reply["sessionId"])
PY
)"
  done
  curl_rate "$work/api.conf"
  rm -rf "$work/api/r$round"
}

upload_ours() {
  HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data" \
    XDG_CACHE_HOME="$work/home/cache" "$build/bench/file_upload/small_files_bench" \
    "$work/src" 1 "$work/share"
  rm -rf "$work/share/round-0"
}

cat "$work"/src/* >/dev/null
all_ours=()
all_api=()
all_ref=()
for ((r = 0; r < rounds; r++)); do
  ours=$(upload_ours)
  api=$(upload_api "$r")
  ref=$(upload_ref "$r")
  ours=$(awk -v v="$ours" 'BEGIN{printf "%.1f", v}')
  echo "round $((r + 1)): quorvane queue to host $ours files/s, curl to this host $api files/s," \
    "curl PUT to nginx $ref files/s"
  all_ours+=("$ours")
  all_api+=("$api")
  all_ref+=("$ref")
done
sum_ours=$(bench_summary max "${all_ours[@]}")
sum_api=$(bench_summary max "${all_api[@]}")
sum_ref=$(bench_summary max "${all_ref[@]}")
ratios() {
  echo "bests $(bench_ratio "$(bench_field "$1" best)" "$(bench_field "$sum_ref" best)")x," \
    "medians $(bench_ratio "$(bench_field "$1" median)" "$(bench_field "$sum_ref" median)")x"
}
echo "$rounds rounds ($files files of 1-4 KiB, $parallel at once): quorvane upload queue" \
  "$sum_ours files/s, curl to this host $sum_api files/s, curl PUT to nginx $sum_ref files/s;" \
  "queue / nginx $(ratios "$sum_ours"); host / nginx $(ratios "$sum_api")"
