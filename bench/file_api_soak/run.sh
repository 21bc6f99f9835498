#!/usr/bin/env bash
# Memory and replies of the file API under load: CLIENTS curl clients (default 100), each
# from its own loopback address (127.0.0.2 up) so each meets the host's rate limits on its
# own, for SECONDS seconds (default 60) ask over and over, four requests to a connection, for
# a listing, a tree, a 64 KiB and an 8 MiB file. Every reply must be 200 with the body of the
# first, checked fetch (its size and SHA-256) or 429; prints the replies per second and the
# server's resident memory when idle, at its peak and 5 s after the load.
# Usage: bench/file_api_soak/run.sh [build dir]   (SERVER: another file_api_server program,
# say one built before a change; runs itself inside a network namespace with only loopback
# up; needs root for unshare)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../lib/bench.sh
source "$(dirname "$0")/../lib/bench.sh"
bench_init 1 "$@"
clients="${CLIENTS:-100}"
seconds="${SECONDS_OF_LOAD:-60}"
settle=5
bench_build_and_isolate file_api_server
bench_work_dir

mkdir -p "$work/shared/list" "$work/shared/tree/a/b" "$work/state" "$work/logs"
for ((i = 0; i < 500; i++)); do printf '%d\n' "$i" >"$work/shared/list/entry $i.txt"; done
for ((i = 0; i < 100; i++)); do printf '%d\n' "$i" >"$work/shared/tree/a/b/leaf $i.bin"; done
head -c $((64 * 1024)) /dev/urandom >"$work/shared/small.bin"
head -c $((8 * 1024 * 1024)) /dev/urandom >"$work/shared/large.bin"
for who in host client; do
  bench_certificate "$who" "$work/$who-key.pem" "$work/$who.pem"
done

port=44351
"${SERVER:-$build/bench/lib/file_api_server}" "$work/shared" "$port" \
  "$work/host.pem" "$work/host-key.pem" "$work/client.pem" "$work/state" >/dev/null 2>&1 &
server=$!
pids+=("$server")
sleep 1

base="https://127.0.0.1:$port/kavrel/quorvane/files"
query="pairId=bench-pair&rootId=bench"
targets=("list?$query&path=list" "tree?$query&path=tree" "content?$query&path=small.bin"
  "content?$query&path=large.bin")
curl_tls=(-sk --tlsv1.3 --cert "$work/client.pem" --key "$work/client-key.pem")

# The expected bodies, fetched once before the load.
declare -a expected
for t in "${targets[@]}"; do
  curl "${curl_tls[@]}" --fail -o "$work/expected" "$base/$t"
  expected+=("$(sha256sum <"$work/expected" | cut -d' ' -f1)")
done

rss_kib() { awk '/^VmRSS/ {print $2}' "/proc/$server/status"; }
hwm_kib() { awk '/^VmHWM/ {print $2}' "/proc/$server/status"; }

# One client: connections of four requests until the end time; every reply's status and
# body digest go to its log.
client() {
  local address="$1" end="$2" log="$work/logs/$1.log" body="$work/logs/$1.body" i
  local args=()
  for i in "${!targets[@]}"; do
    args+=(--next "${curl_tls[@]}" --interface "$address" -o "$body.$i" -w "$i %{http_code}\n"
      "$base/${targets[$i]}")
  done
  while (($(date +%s) < end)); do
    curl "${args[@]:1}" 2>/dev/null | while read -r index code; do
      printf '%s %s %s\n' "$index" "$code" "$(sha256sum <"$body.$index" | cut -d' ' -f1)"
    done >>"$log" || true
  done
}

idle=$(rss_kib)
echo "load before: $(uptime)"
end=$(($(date +%s) + seconds))
started=$(date +%s%N)
loaders=()
for ((c = 0; c < clients; c++)); do
  client "127.0.0.$((c + 2))" "$end" &
  loaders+=($!)
done
peak_rss=0
while (($(date +%s) < end)); do
  now=$(rss_kib)
  ((now > peak_rss)) && peak_rss=$now
  sleep 0.5
done
wait "${loaders[@]}"
ended=$(date +%s%N)
echo "load after: $(uptime)"
sleep "$settle"
after=$(rss_kib)
peak=$(hwm_kib)

# Tally: a 200 whose body differs from the expected one, or any other status, fails the run.
cat "$work"/logs/*.log | awk -v e0="${expected[0]}" -v e1="${expected[1]}" \
  -v e2="${expected[2]}" -v e3="${expected[3]}" -v ns=$((ended - started)) '
  BEGIN { want[0] = e0; want[1] = e1; want[2] = e2; want[3] = e3 }
  {
    total++
    if ($2 == 200 && $3 == want[$1]) ok++
    else if ($2 == 429) limited++
    else { bad++; if (bad <= 5) print "unexpected reply: request " $1 " status " $2 > "/dev/stderr" }
  }
  END {
    printf "%d replies in %.1f s (%.0f per second): %d of 200 with the expected body, %d of 429, %d others\n",
      total, ns / 1e9, total / (ns / 1e9), ok, limited, bad
    exit bad > 0 || total == 0
  }'
awk -v i="$idle" -v p="$peak" -v a="$after" -v c="$clients" -v s="$settle" 'BEGIN {
  printf "resident memory: idle %.1f MB, peak %.1f MB (%.0f KB per client above idle), %.1f MB %d s after the load (%.1f MB above idle)\n",
    i / 1024, p / 1024, (p - i) / c, a / 1024, s, (a - i) / 1024
}'
