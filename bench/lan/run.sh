#!/usr/bin/env bash
# Uploads and a folder download across a LAN-like link: two network namespaces joined by a
# link that delays one direction by 1 ms (vde_switch and wirefilter; the round trip, measured
# under load, is printed), the host in one and the client in the other:
#   - 1,000 files of 1-4 KiB, four at once: this client's upload queue to a host core, and
#     curl PUT to nginx (`dav_methods PUT`, TLS 1.3, --parallel-max 4);
#   - a shared folder of 600 files of 64 KiB, four at once: this client's folder download
#     (the host's content limit real: 600 is within its burst), and curl from nginx.
# Rounds alternate between ours and the reference; prints each round, the best and the
# median, the ratios, and the CPU time per file of each side (the kernel's counters).
# Usage: bench/lan/run.sh [build dir]   (ROUNDS=3 by default; DELAY=LR1 is wirefilter's
# delay; needs root for the namespaces, which it removes at its end)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../lib/bench.sh
source "$(dirname "$0")/../lib/bench.sh"
# shellcheck source-path=SCRIPTDIR source=../lib/lan_link.sh
source "$(dirname "$0")/../lib/lan_link.sh"
bench_init 3 "$@"
small_files=1000
folder_files=600
folder_bytes=$((64 * 1024))
parallel=4
if [[ -z "${BENCH_NO_BUILD:-}" ]]; then
  ninja -C "$build" -j"${BENCH_JOBS:-3}" lan_transfer_bench >/dev/null
fi
bench_work_dir
trap 'bench_cleanup; lan_link_down' EXIT
lan_link_up "${DELAY:-LR1}"

mkdir -p "$work/small" "$work/share/lanfolder" "$work/ref/lanfolder" "$work/sessions" \
  "$work/fetched"
# One process for the files: thousands of `head` runs take minutes on a loaded machine.
python3 - "$work" "$small_files" "$folder_files" "$folder_bytes" <<'PY'
import os, random, sys
work, small, folder, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
for i in range(small):
    with open(f"{work}/small/f{i:04d}.bin", "wb") as out:
        out.write(os.urandom(1024 + random.randrange(3073)))
for i in range(folder):
    with open(f"{work}/share/lanfolder/f{i}.bin", "wb") as out:
        out.write(os.urandom(size))
PY
cp "$work"/share/lanfolder/* "$work/ref/lanfolder/"
bench_certificate host "$work/host-key.pem" "$work/host.pem"

ours_port=44351
ref_port=44352
lan_in_host "$build/bench/lan/lan_transfer_bench" host "$work/share" "$ours_port" "$work/fp" \
  >"$work/host.log" 2>&1 &
host_pid=$!
pids+=("$host_pid")
nginx_address="$lan_host_ip" nginx_runner="ip netns exec $lan_host_ns" \
  bench_nginx "$ref_port" "$work/host.pem" "$work/host-key.pem" "      root $work/ref;
      dav_methods PUT;
      create_full_put_path on;"
for ((tries = 0; tries < 200; tries++)); do
  [[ -s "$work/fp" ]] && break
  sleep 0.1
done
fingerprint="$(tr -d '\n' <"$work/fp")"
# The process of that name in the namespace.
pid_named() {
  local p
  for p in $(ip netns pids "$1"); do
    if [[ "$(cat "/proc/$p/comm" 2>/dev/null)" == "$2" ]]; then
      echo "$p"
      return 0
    fi
  done
  return 1
}
for ((tries = 0; tries < 100; tries++)); do
  pid_named "$lan_host_ns" nginx >/dev/null && break
  sleep 0.1
done
nginx_pid="$(pid_named "$lan_host_ns" nginx)"
ours_host_pid="$(pid_named "$lan_host_ns" lan_transfer_be)"
rtt_idle="$(lan_round_trip_ms)"

# Runs the command in the client's namespace; its output goes to stdout, and the CPU ticks of
# its processes to $work/client.ticks.
in_client_timed() {
  (
    lan_in_client "$@"
    awk '{print $16 + $17}' "/proc/$BASHPID/stat" >"$work/client.ticks"
  )
}

curl_tls=(-sk --tlsv1.3)
# Files per second of one curl run over a config file, four transfers at once; fails unless
# every reply is a success.
curl_rate() {
  local config="$1" files="$2" start end codes
  start=$(date +%s%N)
  codes="$(in_client_timed curl "${curl_tls[@]}" --no-progress-meter --parallel \
    --parallel-max "$parallel" -K "$config" -w '%{http_code}\n')"
  end=$(date +%s%N)
  if grep -qv '^20[014]$' <<<"$codes"; then
    echo "curl: failed transfers: $(grep -v '^20[014]$' <<<"$codes" | sort | uniq -c | tr '\n' ' ')" >&2
    exit 1
  fi
  awk -v n="$files" -v ns=$((end - start)) 'BEGIN{printf "%.1f", n/(ns/1e9)}'
}

# One round of a side: its files per second; the CPU per file of the server and the client
# go to $work/cpu.<side> as "server client" microseconds.
timed_round() {
  local side="$1" files="$2" server_pid="$3" before after rate
  shift 3
  before="$(bench_cpu_ticks "$server_pid")"
  rate="$("$@")"
  after="$(bench_cpu_ticks "$server_pid")"
  if [[ -z "$rate" ]]; then
    echo "$side: the round gave no figure" >&2
    exit 1
  fi
  echo "$(bench_cpu_per_file $((after - before)) "$files")" \
    "$(bench_cpu_per_file "$(cat "$work/client.ticks")" "$files")" >>"$work/cpu.$side"
  echo "$rate"
}

upload_ref() {
  local round="$1"
  for ((i = 0; i < small_files; i++)); do
    printf 'url = "https://%s:%d/r%d/f%04d.bin"\nupload-file = "%s/small/f%04d.bin"\noutput = "/dev/null"\n' \
      "$lan_host_ip" "$ref_port" "$round" "$i" "$work" "$i"
  done >"$work/put.conf"
  curl_rate "$work/put.conf" "$small_files"
}

upload_ours() {
  in_client_timed "$build/bench/lan/lan_transfer_bench" upload "$lan_host_ip" "$ours_port" \
    "$fingerprint" "$work/small" 1
}

for ((i = 0; i < folder_files; i++)); do
  printf 'url = "https://%s:%d/lanfolder/f%d.bin"\noutput = "%s/fetched/f%d.bin"\n' \
    "$lan_host_ip" "$ref_port" "$i" "$work" "$i"
done >"$work/get.conf"
download_ref() {
  rm -rf "$work/fetched" && mkdir -p "$work/fetched"
  curl_rate "$work/get.conf" "$folder_files"
}

download_ours() {
  in_client_timed "$build/bench/lan/lan_transfer_bench" download "$lan_host_ip" "$ours_port" \
    "$fingerprint" lanfolder 1 "$work/sessions"
}

# The round trip while a transfer runs.
(sleep 1 && lan_round_trip_ms >"$work/rtt.load") &
rtt_job=$!

declare -a up_ours up_ref down_ours down_ref
for ((r = 0; r < rounds; r++)); do
  # Plain assignments first: a round that fails ends the script.
  v="$(timed_round up_ours "$small_files" "$ours_host_pid" upload_ours)"
  up_ours+=("$v")
  if ((r == 0)); then wait "$rtt_job"; fi
  v="$(timed_round up_ref "$small_files" "$nginx_pid" upload_ref "$r")"
  up_ref+=("$v")
  # The host's limit is real: 600 content requests a minute, so a round of 600 files waits
  # for the bucket to fill again before the next one.
  v="$(timed_round down_ours "$folder_files" "$ours_host_pid" download_ours)"
  down_ours+=("$v")
  v="$(timed_round down_ref "$folder_files" "$nginx_pid" download_ref)"
  down_ref+=("$v")
  echo "round $((r + 1)): uploads quorvane ${up_ours[$r]} files/s, curl PUT to nginx" \
    "${up_ref[$r]} files/s; folder download quorvane ${down_ours[$r]} files/s, curl from" \
    "nginx ${down_ref[$r]} files/s"
  if ((r + 1 < rounds)); then sleep 61; fi
done

summary() {
  local s
  s="$(bench_summary max "$@")"
  echo "$s"
}
cpu_summary() {
  awk '{s += $1; c += $2; n++} END {printf "server %.0f us, client %.0f us", s / n, c / n}' \
    "$work/cpu.$1"
}
uo="$(summary "${up_ours[@]}")"
ur="$(summary "${up_ref[@]}")"
do_="$(summary "${down_ours[@]}")"
dr="$(summary "${down_ref[@]}")"
echo "round trip: $rtt_idle ms idle, $(cat "$work/rtt.load") ms during an upload"
echo "uploads over the link ($small_files files of 1-4 KiB, $parallel at once): quorvane $uo files/s," \
  "curl PUT to nginx $ur files/s; best ratio" \
  "$(bench_ratio "$(bench_field "$uo" best)" "$(bench_field "$ur" best)")x, median ratio" \
  "$(bench_ratio "$(bench_field "$uo" median)" "$(bench_field "$ur" median)")x"
echo "folder download over the link ($folder_files files of 64 KiB, $parallel at once, limit real):" \
  "quorvane $do_ files/s, curl from nginx $dr files/s; best ratio" \
  "$(bench_ratio "$(bench_field "$do_" best)" "$(bench_field "$dr" best)")x, median ratio" \
  "$(bench_ratio "$(bench_field "$do_" median)" "$(bench_field "$dr" median)")x"
echo "CPU per file, uploads: quorvane $(cpu_summary up_ours); nginx and curl $(cpu_summary up_ref)"
echo "CPU per file, downloads: quorvane $(cpu_summary down_ours); nginx and curl $(cpu_summary down_ref)"
