#!/usr/bin/env bash
# Times the server's start until its readiness check has seen it answer, and, in the same
# run, `openssl s_server` from its launch until a TLS client completes a handshake with it;
# prints both medians. Run it inside a network namespace:
#   unshare --net --fork bash -c 'ip link set lo up; bench/server_start/run.sh [build dir]'
# (ROUNDS=25 by default)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../lib/bench.sh
source "$(dirname "$0")/../lib/bench.sh"
bench_init 25 "$@"

ninja -C "$build" server_start_bench >/dev/null
bench_work_dir

ours="$("$build/bench/server_start/server_start_bench" "$rounds" 41299 | tail -1 | awk '{print $2}')"

openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 2 -subj "/CN=bench" \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
theirs="$(python3 - "$work" "$rounds" <<'PY'
import socket, ssl, statistics, subprocess, sys, time
work, rounds = sys.argv[1], int(sys.argv[2])
context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
context.check_hostname = False
context.verify_mode = ssl.CERT_NONE
times = []
for _ in range(rounds):
    start = time.monotonic()
    server = subprocess.Popen(["openssl", "s_server", "-quiet", "-accept", "41298",
                               "-cert", work + "/cert.pem", "-key", work + "/key.pem", "-www"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    while True:
        try:
            with socket.create_connection(("127.0.0.1", 41298), timeout=1) as raw:
                with context.wrap_socket(raw):
                    break
        except OSError:
            time.sleep(0.001)
    times.append((time.monotonic() - start) * 1000)
    server.kill()
    server.wait()
print("%.2f" % statistics.median(times))
PY
)"

echo "rounds: $rounds"
echo "ServerController.start (bind, TLS set-up, readiness check) median: $ours ms"
echo "openssl s_server launch until a TLS handshake succeeds median: $theirs ms (includes process start)"
