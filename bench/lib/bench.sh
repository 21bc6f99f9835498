# shellcheck shell=bash disable=SC2034
# Shared pieces of the benchmarks' run.sh scripts. Source it right after `set -euo pipefail`:
#   source "$(dirname "$0")/../lib/bench.sh"
#   bench_init <default rounds> "$@"
# It sets `here` (the script's folder), `root` (the repository), `build` (first argument, or
# build/) and `rounds` (ROUNDS, or the given default).

bench_init() {
  here="$(cd "$(dirname "$0")" && pwd)"
  root="$(cd "$here/../.." && pwd)"
  build="${2:-$root/build}"
  rounds="${ROUNDS:-$1}"
}

# Builds the named targets (BENCH_JOBS jobs at once, default 3, as the machine is shared; the
# log is shown only when the build fails; BENCH_NO_BUILD skips the build), then re-runs the calling script inside a network
# namespace of its own with only loopback up, so nothing the benchmark sends leaves this
# machine. Returns only inside the namespace.
bench_build_and_isolate() {
  if [[ -z "${QV_BENCH_INSIDE:-}" ]]; then
    local log
    log="$(mktemp)"
    if [[ -z "${BENCH_NO_BUILD:-}" ]] && ! ninja -C "$build" -j"${BENCH_JOBS:-3}" "$@" >"$log" 2>&1; then
      cat "$log"
      rm -f "$log"
      exit 1
    fi
    rm -f "$log"
    exec unshare --net --fork env QV_BENCH_INSIDE=1 bash "$0" "$build"
  fi
  ip link set lo up
}

# Makes the work folder `work`; on exit every process whose id is in `pids` is ended and the
# folder removed.
bench_work_dir() {
  work="$(mktemp -d)"
  pids=()
  trap bench_cleanup EXIT
}

bench_cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}

# bench_certificate <common name> <key file> <certificate file>: a self-signed RSA 2048
# certificate, valid for two days.
bench_certificate() {
  openssl req -x509 -newkey rsa:2048 -nodes -subj "/CN=$1" -days 2 -keyout "$2" -out "$3" \
    2>/dev/null
}

# bench_fingerprint <certificate file>: the lower-case hex SHA-1 fingerprint peers pin.
bench_fingerprint() {
  openssl x509 -in "$1" -noout -fingerprint -sha1 | cut -d= -f2 | tr -d : | tr 'A-F' 'a-f'
}

# bench_openssl_www <folder> <port> <certificate> <key>: `openssl s_server -WWW` over TLS 1.3
# serving the folder, in the background (its id goes to `pids`). Relative certificate and key
# paths are taken from the folder.
bench_openssl_www() {
  (cd "$1" && exec openssl s_server -quiet -WWW -tls1_3 -accept "$2" -cert "$3" -key "$4" \
    >/dev/null 2>&1) &
  pids+=($!)
}

# bench_nginx <port> <certificate> <key> <location body>: nginx in the foreground of a
# background job (one worker, TLS 1.3 only, no access log), its files under $work/nginx, with
# one `location /` whose body is given. It listens on $nginx_address (default 127.0.0.1) and
# runs under $nginx_runner when set (e.g. "ip netns exec NAME").
bench_nginx() {
  mkdir -p "$work/nginx/tmp" "$work/nginx/logs"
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
    listen ${nginx_address:-127.0.0.1}:$1 ssl;
    ssl_certificate $2;
    ssl_certificate_key $3;
    ssl_protocols TLSv1.3;
    # Asks for the client's certificate as the file API does, so both do the same TLS work.
    ssl_verify_client optional_no_ca;
    client_max_body_size 0;
    location / {
$4
    }
  }
}
CONF
  # shellcheck disable=SC2086
  ${nginx_runner:-} nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
  pids+=($!)
}

# bench_max <a> <b>: the larger number.
bench_max() { awk -v a="$1" -v b="$2" 'BEGIN{print (b>a)?b:a}'; }

# bench_gbps <bytes per second>: gigabytes per second with two decimals.
bench_gbps() { awk -v b="$1" 'BEGIN{printf "%.2f", b/1e9}'; }

# bench_summary <max|min> <values...>: "best <b> median <m>" of the values, the best being the
# largest (throughputs) or the smallest (times); six significant digits.
bench_summary() {
  local order="$1"
  shift
  printf '%s\n' "$@" | sort -g | awk -v order="$order" '
    { v[NR] = $1 }
    END {
      best = (order == "max") ? v[NR] : v[1]
      median = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "best %.6g median %.6g", best, median
    }'
}

# bench_field <summary> <best|median>: one figure of a bench_summary line.
bench_field() { awk -v f="$2" '{for (i = 1; i < NF; i++) if ($i == f) print $(i + 1)}' <<<"$1"; }

# bench_ratio <ours> <reference>: ours divided by the reference, with two decimals.
bench_ratio() { awk -v o="$1" -v r="$2" 'BEGIN{printf "%.2f", o/r}'; }

# bench_wait_port <port>...: waits (up to 20 s) until each port on $wait_address (default
# 127.0.0.1) takes connections; a server still starting on a loaded machine would fail the
# first request.
bench_wait_port() {
  local port tries
  for port in "$@"; do
    for ((tries = 0; tries < 200; tries++)); do
      (exec 3<>"/dev/tcp/${wait_address:-127.0.0.1}/$port") 2>/dev/null && break
      sleep 0.1
    done
  done
}

# bench_cpu_ticks <pid>: the user and system time the process has used so far, in clock ticks
# (the kernel's per-process counters).
bench_cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# bench_cpu_per_file <ticks> <files>: microseconds of CPU per file.
bench_cpu_per_file() {
  awk -v t="$1" -v n="$2" -v hz="$(getconf CLK_TCK)" 'BEGIN{printf "%.0f", t / hz * 1e6 / n}'
}
