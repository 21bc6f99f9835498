#!/usr/bin/env bash
# Start-up of the desktop program to the first frame of its home page, read from the screen of
# an Xvfb of its own: a first start (a fresh HOME: the device key and certificate are made)
# and a second start (the same HOME); then its idle memory (RSS, PSS) with the window shown.
# Beside it, in the same run, a bare Qt Quick window of the same size and style
# (startup_reference). Runs inside a network namespace of its own with only loopback, each
# round with a HOME of its own. Prints the medians.
#   bench/startup/run.sh [build dir]   (ROUNDS=5 by default; SIZE=1024x700)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../lib/bench.sh
source "$(dirname "$0")/../lib/bench.sh"
bench_init 5 "$@"
bench_build_and_isolate quorvane startup_reference
bench_work_dir

size="${SIZE:-1024x700}"
width="${size%x*}"
height="${size#*x}"
# The pointer waits beside the window, so the display is a little larger.
display="$((width + 8))x$((height + 8))"

# measure <home> <program...>: one start in its own HOME, on its own display and session bus.
measure() {
  local home="$1"
  shift
  mkdir -p "$home/config" "$home/data" "$home/cache" "$home/runtime" "$home/tmp"
  chmod 700 "$home/runtime"
  env HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
    XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime" TMPDIR="$home/tmp" \
    "$root/scripts/test-display" --size "$display" /usr/bin/python3 "$here/measure.py" "$size" "$@" \
    2>/dev/null | tail -1
}

results="$work/results"
for round in $(seq 1 "$rounds"); do
  home="$work/home$round"
  echo "first $(measure "$home" "$build/runner/linux/quorvane")" >>"$results"
  echo "second $(measure "$home" "$build/runner/linux/quorvane")" >>"$results"
  echo "reference $(measure "$work/reference$round" "$build/bench/startup/startup_reference")" >>"$results"
done

python3 - "$results" "$rounds" "$size" <<'PY'
import json, statistics, sys
rows = {}
for line in open(sys.argv[1]):
    kind, _, data = line.partition(" ")
    rows.setdefault(kind, []).append(json.loads(data))
print("rounds: %s, window %s" % (sys.argv[2], sys.argv[3]))
names = {"first": "quorvane, first start (key generation)",
         "second": "quorvane, second start",
         "reference": "bare Qt Quick window (reference)"}
for kind in ("first", "second", "reference"):
    r = rows.get(kind, [])
    if not r:
        continue
    med = lambda key: statistics.median(x[key] for x in r)
    print("%-40s first frame %6.0f ms, home page shown %6.0f ms, idle RSS %6.1f MiB, PSS %6.1f MiB"
          % (names[kind], med("first_frame_ms"), med("home_frame_ms"), med("rss") / 1024,
             med("pss") / 1024))
PY
