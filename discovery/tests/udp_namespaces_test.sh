#!/bin/bash
# Three hosts in network namespaces on one bridge, made and removed by this test. Each finds
# the others by UDP announcements within 2 s; an exit announcement removes its sender at once.
set -u
host_program=$1
tag=qvd$$
bridge=${tag}br
work=$(mktemp -d)
pids=()

cleanup() {
  for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null; done
  wait 2>/dev/null
  for i in 1 2 3; do ip netns del "${tag}n$i" 2>/dev/null; done
  ip link del "$bridge" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  for i in 1 2 3; do echo "--- host $i"; cat "$work/host$i.out" 2>/dev/null; done
  exit 1
}

ip link add "$bridge" type bridge || fail "no bridge"
ip link set "$bridge" up
for i in 1 2 3; do
  ns=${tag}n$i
  ip netns add "$ns" || fail "no namespace"
  ip link add "${tag}v$i" type veth peer name eth0 netns "$ns"
  ip link set "${tag}v$i" master "$bridge" up
  ip -n "$ns" addr add "10.77.0.$((10 + i))/24" dev eth0
  ip -n "$ns" link set eth0 up
  ip -n "$ns" link set lo up
  ip -n "$ns" route add 224.0.0.0/4 dev eth0
done

start=$(date +%s%N)
for i in 1 2 3; do
  fingerprint=$(printf '%040d' "$i")
  ip netns exec "${tag}n$i" "$host_program" "$fingerprint" 41288 41399 >"$work/host$i.out" 2>&1 &
  pids+=($!)
done

# Everyone lists the two others.
found=0
for _ in $(seq 1 40); do
  found=0
  for i in 1 2 3; do
    n=$(grep -c '^LISTED ' "$work/host$i.out" 2>/dev/null)
    [ "${n:-0}" -ge 2 ] && found=$((found + 1))
  done
  [ $found -eq 3 ] && break
  sleep 0.05
done
elapsed_ms=$((($(date +%s%N) - start) / 1000000))
[ $found -eq 3 ] || fail "hosts did not find each other"
echo "all three hosts listed each other after ${elapsed_ms} ms (including start-up)"
[ $elapsed_ms -le 2000 ] || fail "finding took ${elapsed_ms} ms"
for i in 1 2 3; do
  for j in 1 2 3; do
    [ $i -eq $j ] && continue
    grep -q "^LISTED 10.77.0.$((10 + j))$" "$work/host$i.out" || fail "host $i misses host $j"
  done
  grep -q "^LISTED 10.77.0.$((10 + i))$" "$work/host$i.out" && fail "host $i lists itself"
done

# Host 2 moves to another address: host 1 moves its entry and updates the trusted endpoint.
# (Deleting the primary address first: it would take a secondary one of its subnet along.)
ip -n "${tag}n2" addr del 10.77.0.12/24 dev eth0
ip -n "${tag}n2" addr add 10.77.0.22/24 dev eth0
ip -n "${tag}n2" route add 224.0.0.0/4 dev eth0 2>/dev/null
kill -HUP "${pids[1]}"
for _ in $(seq 1 60); do
  grep -q '^LISTED 10.77.0.22$' "$work/host1.out" && grep -q '^REMOVED 10.77.0.12$' "$work/host1.out" && break
  sleep 0.1
done
grep -q '^LISTED 10.77.0.22$' "$work/host1.out" || fail "host 1 did not follow the move"
grep -q '^REMOVED 10.77.0.12$' "$work/host1.out" || fail "host 1 kept the old address"
grep -q "^ENDPOINT $(printf '%040d' 2) 10.77.0.22:41288$" "$work/host1.out" ||
  fail "host 1 did not update the trusted endpoint"
echo "a host that changed its address was moved and its endpoint updated"

# Host 3 leaves with an exit announcement: the others remove it at once.
kill -TERM "${pids[2]}"
for _ in $(seq 1 20); do
  grep -q '^REMOVED 10.77.0.13$' "$work/host1.out" && grep -q '^REMOVED 10.77.0.13$' "$work/host2.out" && break
  sleep 0.05
done
grep -q '^REMOVED 10.77.0.13$' "$work/host1.out" || fail "host 1 kept the host that left"
grep -q '^REMOVED 10.77.0.13$' "$work/host2.out" || fail "host 2 kept the host that left"
grep -q "^REMOVED 10.77.0.22$" "$work/host1.out" && fail "host 1 removed a host that stayed"
echo "exit announcement removed the leaving host"
exit 0
