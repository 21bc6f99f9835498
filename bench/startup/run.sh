#!/usr/bin/env bash
# Start-up of the desktop program to the first frame of its home page, read from the screen of
# an Xvfb of its own: a first start (a fresh HOME: the device key and certificate are made)
# and a second start (the same HOME); then its idle memory (RSS, PSS) with the window shown.
# Then, under a window manager and a tray host, a start that opens the main screens once (the
# browser of This Device, Recent, Settings and back home, clicked where calibrate.py found
# them) and reads the idle memory with the window shown, and again after its window was
# closed to the tray. Beside it, in the same run, a bare Qt Quick window of the same size and
# style (startup_reference; its close hides it), and the floor: the same window whose close
# destroys the window and its QML engine (what Qt keeps once it has shown a window).
# Then how quiet each is while it idles (QUIET_SECONDS, 120 by default, every round at once,
# each on its own display): started hidden in the tray, shown on the home page, and the
# reference shown and closed (the floor); the wake-ups are the kernel's context-switch counts
# of every thread; beside them a process that only holds SLEEPER_MIB (195) MiB and wakes every
# SLEEPER_MS (1000) ms: what the machine charges any process of that size for waking. Last, CYCLES (50) cycles of closing to the tray, showing from the tray and
# opening a device's browser: the hidden memory after the first and the last, and the time
# from the tray click to the window's first picture.
# Runs inside a network namespace of its own with only loopback, each round with a HOME of its
# own. Prints the medians and the ratios.
#   bench/startup/run.sh [build dir]   (ROUNDS=5 by default; SIZE=1024x700; QUIET_SECONDS=0
#   CYCLES=0 or STARTS=0, the starts and the memory rounds, leave a part out)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../lib/bench.sh
source "$(dirname "$0")/../lib/bench.sh"
bench_init 5 "$@"
bench_build_and_isolate quorvane startup_reference idle_sleeper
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
touch "$results"
[[ "${STARTS:-1}" == 0 ]] || for round in $(seq 1 "$rounds"); do
  home="$work/home$round"
  echo "first $(measure "$home" "$build/runner/linux/quorvane")" >>"$results"
  echo "second $(measure "$home" "$build/runner/linux/quorvane")" >>"$results"
  echo "reference $(measure "$work/reference$round" "$build/bench/startup/startup_reference")" >>"$results"
  screens_home "$work/screens$round"
  echo "screens $(on_display "$work/screens$round" measure_screens.py "$clicks" Quorvane \
    "$build/runner/linux/quorvane")" >>"$results"
  echo "bare $(on_display "$work/bare$round" measure_screens.py - Reference \
    "$build/bench/startup/startup_reference")" >>"$results"
  echo "floor $(on_display "$work/floor$round" measure_screens.py - Reference \
    "$build/bench/startup/startup_reference" --release-on-hide)" >>"$results"
done

quiet_seconds="${QUIET_SECONDS:-120}"
# What any process is charged for waking, at about the shown program's size and wake-up rate.
sleeper_mib="${SLEEPER_MIB:-195}"
sleeper_ms="${SLEEPER_MS:-1000}"
if [[ "$quiet_seconds" != 0 ]]; then
  quiet=()
  for round in $(seq 1 "$rounds"); do
    screens_home "$work/quiet-hidden$round"
    on_display "$work/quiet-hidden$round" measure_idle.py "$quiet_seconds" closed Quorvane \
      "$build/runner/linux/quorvane" /startup >"$work/quiet-hidden$round.json" &
    quiet+=($!)
    screens_home "$work/quiet-shown$round"
    on_display "$work/quiet-shown$round" measure_idle.py "$quiet_seconds" shown Quorvane \
      "$build/runner/linux/quorvane" >"$work/quiet-shown$round.json" &
    quiet+=($!)
    on_display "$work/quiet-bare$round" measure_idle.py "$quiet_seconds" shown Reference \
      "$build/bench/startup/startup_reference" >"$work/quiet-bare$round.json" &
    quiet+=($!)
    on_display "$work/quiet-floor$round" measure_idle.py "$quiet_seconds" closed Reference \
      "$build/bench/startup/startup_reference" --release-on-hide >"$work/quiet-floor$round.json" &
    quiet+=($!)
    on_display "$work/quiet-sleeper$round" measure_idle.py "$quiet_seconds" shown Sleeper \
      "$build/bench/startup/idle_sleeper" "$sleeper_mib" "$sleeper_ms" \
      >"$work/quiet-sleeper$round.json" &
    quiet+=($!)
  done
  wait "${quiet[@]}"
  for round in $(seq 1 "$rounds"); do
    for kind in hidden shown bare floor sleeper; do
      echo "quiet-$kind $(cat "$work/quiet-$kind$round.json")" >>"$results"
    done
  done
fi

cycles="${CYCLES:-50}"
if [[ "$cycles" != 0 ]]; then
  screens_home "$work/cycles"
  echo "cycles $(on_display "$work/cycles" measure_cycles.py "$clicks" "$cycles" Quorvane \
    "$build/runner/linux/quorvane")" >>"$results"
fi
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
# BENCH_RESULTS keeps the raw rows.
[[ -z "${BENCH_RESULTS:-}" ]] || cp "$results" "$BENCH_RESULTS"

python3 - "$results" "$rounds" "$size" <<'PY'
import json, statistics, sys
rows = {}
failed = {}
for line in open(sys.argv[1]):
    kind, _, data = line.partition(" ")
    try:
        rows.setdefault(kind, []).append(json.loads(data))
    except ValueError:
        # A start that did not settle on a loaded machine: counted, left out of the medians.
        failed[kind] = failed.get(kind, 0) + 1
if failed:
    print("runs that gave no figure, left out: %s" % failed)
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
r = rows.get("floor", [])
if r:
    floor = {k: statistics.median(x["hidden"][k] for x in r) for k in ("rss", "pss")}
    print("%-40s hidden (window and engine destroyed) RSS %6.1f MiB, PSS %6.1f MiB"
          % ("the floor (reference, released on hide)", floor["rss"] / 1024, floor["pss"] / 1024))
    if "screens" in shown:
        h = shown["screens"]["hidden"]
        print("hidden in the tray against the floor: RSS %.2fx, PSS %.2fx"
              % (h["rss"] / floor["rss"], h["pss"] / floor["pss"]))
labels = {"hidden": "quorvane started hidden in the tray", "shown": "quorvane shown, home page",
          "bare": "bare window shown (reference)", "floor": "bare window closed (the floor)",
          "sleeper": "a sleeper of the shown program's size"}
for kind in ("hidden", "shown", "bare", "floor", "sleeper"):
    r = rows.get("quiet-" + kind, [])
    if not r:
        continue
    med = lambda key: statistics.median(x[key] for x in r)
    print("%-40s idle %.0f s: %5.2f wake-ups/s, %.3f %% of a core, %d threads, RSS %6.1f MiB, PSS %6.1f MiB; busiest %s, most CPU %s"
          % (labels[kind], med("seconds"), med("wakeups_per_s"), med("cpu_percent"),
             med("threads"), med("rss") / 1024, med("pss") / 1024, r[0]["busiest"],
             r[0].get("cpu_by_thread")))
for c in rows.get("cycles", []):
    first, last = c["first_hidden"], c["last_hidden"]
    print("%d cycles of hide, show, browser: hidden RSS %.1f MiB after the first, %.1f after the last (%+.1f); PSS %.1f, %.1f; show from the tray %.0f ms (median)"
          % (c["cycles"], first["rss"] / 1024, last["rss"] / 1024, (last["rss"] - first["rss"]) / 1024,
             first["pss"] / 1024, last["pss"] / 1024, c["show_ms"]))
PY
