#!/usr/bin/env bash
# Times the device identity's creation (2048-bit RSA key, self-signed certificate) and, in the
# same run, `openssl req -x509 -newkey rsa:2048`, and prints both medians.
# Usage: bench/identity/run.sh [build dir]   (ROUNDS=15 by default)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../lib/bench.sh
source "$(dirname "$0")/../lib/bench.sh"
bench_init 15 "$@"

ninja -C "$build" identity_bench >/dev/null
bench_work_dir

ours="$("$build/bench/identity/identity_bench" "$rounds" | tail -1 | awk '{print $2}')"

for ((i = 0; i < rounds; i++)); do
  start=$(date +%s%N)
  openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 15330 -subj "/CN=Quorvane" \
    -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
done >"$work/openssl.txt"
theirs="$(python3 -c 'import statistics,sys; print("%.1f" % (statistics.median(float(l) for l in open(sys.argv[1])) / 1000))' "$work/openssl.txt")"

echo "rounds: $rounds"
echo "createDeviceIdentity median: $ours ms"
echo "openssl req -x509 -newkey rsa:2048 median: $theirs ms (includes process start)"
