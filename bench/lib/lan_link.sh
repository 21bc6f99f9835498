# shellcheck shell=bash
# Two network namespaces joined through a link with a delay, for the LAN-like benchmarks:
# `lan_host_ns` (address $lan_host_ip) and `lan_client_ns` (address $lan_client_ip). The
# kernel has no netem, so the delay comes from vde2: in a third namespace the host's veth is
# bridged with tap A, a vde_switch hub sits on A, and wirefilter carries its frames to tap B
# (on the bridge of the client's veth) after `delay` ms in each direction. Needs root.
#   lan_link_up <one-way delay in ms>    lan_link_down (also from an EXIT trap)
#   lan_in_host <command...>   lan_in_client <command...>
#   lan_round_trip_ms          (the median TCP round trip from client to host, in ms)

lan_link_up() {
  local delay="$1" tag
  tag="qv$$"
  lan_host_ns="$tag-h"
  lan_client_ns="$tag-c"
  lan_link_ns="$tag-l"
  lan_host_ip=10.231.0.1
  lan_client_ip=10.231.0.2
  lan_dir="$(mktemp -d)"
  ip netns add "$lan_host_ns"
  ip netns add "$lan_client_ns"
  ip netns add "$lan_link_ns"
  local ns
  for ns in "$lan_host_ns" "$lan_client_ns" "$lan_link_ns"; do ip -n "$ns" link set lo up; done
  ip link add h0 netns "$lan_host_ns" type veth peer name hl netns "$lan_link_ns"
  ip link add c0 netns "$lan_client_ns" type veth peer name cl netns "$lan_link_ns"
  ip -n "$lan_host_ns" addr add "$lan_host_ip/24" dev h0
  ip -n "$lan_client_ns" addr add "$lan_client_ip/24" dev c0
  ip -n "$lan_host_ns" link set h0 up
  ip -n "$lan_client_ns" link set c0 up
  local L=(ip -n "$lan_link_ns")
  "${L[@]}" tuntap add dev tapa mode tap
  "${L[@]}" tuntap add dev tapb mode tap
  "${L[@]}" link add brh type bridge
  "${L[@]}" link add brc type bridge
  "${L[@]}" link set hl master brh
  "${L[@]}" link set tapa master brh
  "${L[@]}" link set cl master brc
  "${L[@]}" link set tapb master brc
  local dev
  for dev in hl cl tapa tapb brh brc; do "${L[@]}" link set "$dev" up; done
  ip netns exec "$lan_link_ns" vde_switch --daemon --hub --tap tapa --sock "$lan_dir/switch" \
    --pidfile "$lan_dir/switch.pid" </dev/null >"$lan_dir/switch.log" 2>&1
  local tries
  for ((tries = 0; tries < 50; tries++)); do
    [[ -S "$lan_dir/switch/ctl" ]] && break
    sleep 0.1
  done
  ip netns exec "$lan_link_ns" setsid -f sh -c \
    "sleep infinity | wirefilter -v $lan_dir/switch:tap://tapb -d $delay" \
    </dev/null >"$lan_dir/wirefilter.log" 2>&1
  # Static neighbours: an ARP miss behind the delay would be timed with the first request.
  local hmac cmac
  hmac="$(ip -n "$lan_host_ns" -br link show h0 | awk '{print $3}')"
  cmac="$(ip -n "$lan_client_ns" -br link show c0 | awk '{print $3}')"
  ip -n "$lan_host_ns" neigh replace "$lan_client_ip" lladdr "$cmac" dev h0 nud permanent
  ip -n "$lan_client_ns" neigh replace "$lan_host_ip" lladdr "$hmac" dev c0 nud permanent
  for ((tries = 0; tries < 50; tries++)); do
    lan_round_trip_ms >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  echo "the LAN-like link did not come up" >&2
  return 1
}

lan_in_host() { ip netns exec "$lan_host_ns" "$@"; }
lan_in_client() { ip netns exec "$lan_client_ns" "$@"; }

# The median of 200 one-byte TCP round trips (an echo server in the host's namespace).
lan_round_trip_ms() {
  lan_in_host python3 - "$lan_host_ip" <<'PY' &
import socket, sys
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind((sys.argv[1], 44399)); s.listen(1); s.settimeout(10)
c, _ = s.accept(); c.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
while (b := c.recv(1)):
    c.sendall(b)
PY
  local echo=$!
  lan_in_client python3 - "$lan_host_ip" <<'PY'
import socket, sys, time
for _ in range(50):
    try:
        c = socket.create_connection((sys.argv[1], 44399), timeout=2); break
    except OSError:
        time.sleep(0.05)
c.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
times = []
for _ in range(200):
    t = time.perf_counter(); c.sendall(b"x"); c.recv(1); times.append(time.perf_counter() - t)
times.sort()
print(f"{times[len(times) // 2] * 1000:.2f}")
PY
  local rc=$?
  wait "$echo" 2>/dev/null || true
  return $rc
}

lan_link_down() {
  [[ -n "${lan_link_ns:-}" ]] || return 0
  local pid
  # Only what runs in the namespaces this script made: the switch, wirefilter, servers.
  for ns in "$lan_host_ns" "$lan_client_ns" "$lan_link_ns"; do
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill "$pid" 2>/dev/null || true; done
  done
  sleep 0.2
  for ns in "$lan_host_ns" "$lan_client_ns" "$lan_link_ns"; do
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -9 "$pid" 2>/dev/null || true; done
    ip netns del "$ns" 2>/dev/null || true
  done
  rm -rf "$lan_dir"
  lan_link_ns=""
}
