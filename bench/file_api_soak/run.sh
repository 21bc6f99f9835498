#!/usr/bin/env bash
# Memory and replies of the file API under load: CLIENTS clients (default 100; soak_load, one
# blocking TLS client per thread), each from its own loopback address (127.0.0.2 up) so each
# meets the host's rate limits on its own, for SECONDS_OF_LOAD seconds (default 60) ask over
# and over, four requests to a connection, for a listing, a tree, a 64 KiB and an 8 MiB file. Every reply must be 200 with the body of the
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
bench_build_and_isolate file_api_server soak_load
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
bench_wait_port "$port"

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

load_args=()
for i in "${!targets[@]}"; do load_args+=("/kavrel/quorvane/files/${targets[$i]}" "${expected[$i]}"); done

idle=$(rss_kib)
echo "load before: $(uptime)"
"$build/bench/file_api_soak/soak_load" "$port" "$seconds" "$clients" "$work/client.pem" \
  "$work/client-key.pem" "${load_args[@]}" >"$work/tally" &
loader=$!
status=0
wait "$loader" || status=$?
echo "load after: $(uptime)"
sleep "$settle"
after=$(rss_kib)
peak=$(hwm_kib)

# A 200 whose body differs from the expected one, or any other status, fails the run.
read -r total ok limited bad elapsed <"$work/tally"
awk -v t="$total" -v o="$ok" -v l="$limited" -v b="$bad" -v s="$elapsed" 'BEGIN {
  printf "%d replies in %.1f s (%.0f per second): %d of 200 with the expected body, %d of 429, %d others\n",
    t, s, t / s, o, l, b
}'
awk -v i="$idle" -v p="$peak" -v a="$after" -v c="$clients" -v s="$settle" 'BEGIN {
  printf "resident memory: idle %.1f MB, peak %.1f MB (%.0f KB per client above idle), %.1f MB %d s after the load (%.1f MB above idle)\n",
    i / 1024, p / 1024, (p - i) / c, a / 1024, s, (a - i) / 1024
}'
exit "$status"
