#!/usr/bin/env bash
# Start-up of the desktop program to the first frame of its home page, read from the screen of
# an Xvfb of its own: a first start (a fresh HOME: the device key and certificate are made)
# and a second start (the same HOME); then its idle memory (RSS, PSS) with the window shown.
# Then, under a window manager and a tray host, a start that opens the main screens once (the
# browser of This Device, Recent, Settings and back home, clicked where calibrate.py found
# them) and reads the idle memory with the window shown, and again after its window was
# closed to the tray. Beside it, in the same run, a bare Qt Quick window of the same size and
# style (startup_reference; its close hides it). Runs inside a network namespace of its own
# with only loopback, each round with a HOME of its own. Prints the medians and the ratios.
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

# on_display <home> <script> <arguments...>: one start in its own HOME, on its own display and
# session bus; prints the script's last line.
on_display() {
  local home="$1" script="$2"
  shift 2
  mkdir -p "$home/config" "$home/data" "$home/cache" "$home/runtime" "$home/tmp"
  chmod 700 "$home/runtime"
  env HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
    XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime" TMPDIR="$home/tmp" LANGUAGE=en \
    "$root/scripts/test-display" --size "$display" /usr/bin/python3 "$here/$script" "$size" "$@" \
    2>/dev/null | tail -1
}
measure() {
  on_display "$1" measure.py "${@:2}"
}

# screens_home <home>: an installed HOME sharing a folder that holds one file, whose browser
# closes without asking.
screens_home() {
  mkdir -p "$1/Shared"
  echo notes >"$1/Shared/notes.txt"
  python3 - "$1" "$root/e2e" <<'PY'
import json, sys
sys.path.insert(0, sys.argv[2])
import qv_e2e
home = sys.argv[1]
root = json.dumps({"id": "root-1", "displayName": "Shared", "localPath": home + "/Shared",
                   "createdAt": "2026-01-01T00:00:00.000Z", "macBookmark": None})
qv_e2e.store_preferences(home, {"shared_roots_v1": [root], "confirm_file_browser_close": False})
PY
}

calibration="$work/calibration"
screens_home "$calibration"
mkdir -p "$calibration/tmp"
clicks=$(TMPDIR="$calibration/tmp" python3 "$here/calibrate.py" "$build/runner/linux/quorvane" \
  "$calibration" "$size" notes.txt 2>"$work/calibration.log" | tail -1) || {
  cat "$work/calibration.log" >&2
  exit 1
}
echo "the screens are opened at $clicks"

results="$work/results"
for round in $(seq 1 "$rounds"); do
  home="$work/home$round"
  echo "first $(measure "$home" "$build/runner/linux/quorvane")" >>"$results"
  echo "second $(measure "$home" "$build/runner/linux/quorvane")" >>"$results"
  echo "reference $(measure "$work/reference$round" "$build/bench/startup/startup_reference")" >>"$results"
  screens_home "$work/screens$round"
  echo "screens $(on_display "$work/screens$round" measure_screens.py "$clicks" Quorvane \
    "$build/runner/linux/quorvane")" >>"$results"
  echo "bare $(on_display "$work/bare$round" measure_screens.py - Reference \
    "$build/bench/startup/startup_reference")" >>"$results"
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
medians = {}
for kind in ("first", "second", "reference"):
    r = rows.get(kind, [])
    if not r:
        continue
    med = lambda key: statistics.median(x[key] for x in r)
    medians[kind] = {key: med(key) for key in ("first_frame_ms", "home_frame_ms", "rss", "pss")}
    print("%-40s first frame %6.0f ms, home page shown %6.0f ms, idle RSS %6.1f MiB, PSS %6.1f MiB"
          % (names[kind], med("first_frame_ms"), med("home_frame_ms"), med("rss") / 1024,
             med("pss") / 1024))
if "reference" in medians:
    ref = medians["reference"]
    for kind in ("first", "second"):
        if kind in medians:
            m = medians[kind]
            print("%-40s first frame %.2fx, home page shown %.2fx, RSS %.2fx, PSS %.2fx of the reference"
                  % (names[kind], m["first_frame_ms"] / ref["first_frame_ms"],
                     m["home_frame_ms"] / ref["home_frame_ms"], m["rss"] / ref["rss"],
                     m["pss"] / ref["pss"]))
shown = {}
for kind, label in (("screens", "quorvane, main screens opened once"),
                    ("bare", "bare Qt Quick window (reference)")):
    r = rows.get(kind, [])
    if not r:
        continue
    med = lambda phase, key: statistics.median(x[phase][key] for x in r)
    shown[kind] = {p: {k: med(p, k) for k in ("rss", "pss")} for p in ("shown", "hidden")}
    print("%-40s under openbox and trayer: window shown RSS %6.1f MiB, PSS %6.1f MiB; hidden in the tray RSS %6.1f MiB, PSS %6.1f MiB"
          % (label, med("shown", "rss") / 1024, med("shown", "pss") / 1024,
             med("hidden", "rss") / 1024, med("hidden", "pss") / 1024))
if "screens" in shown and "bare" in shown:
    s, b = shown["screens"], shown["bare"]
    print("ratios to the reference: shown RSS %.2fx, PSS %.2fx; hidden RSS %.2fx, PSS %.2fx"
          % (s["shown"]["rss"] / b["shown"]["rss"], s["shown"]["pss"] / b["shown"]["pss"],
             s["hidden"]["rss"] / b["hidden"]["rss"], s["hidden"]["pss"] / b["hidden"]["pss"]))
PY
