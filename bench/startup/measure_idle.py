"""How quiet a program is while it idles, on the current display (scripts/test-display), under
a window manager (openbox) and a tray host (trayer): it starts, its picture settles and its
start-up work ends; then, in the phase asked for, every thread's context switches (the
kernel's voluntary and involuntary counts: each is a wake-up) and the CPU time of the whole
process are read over the given number of seconds, with its memory at the end.

usage: measure_idle.py <size WxH> <seconds> <phase> <window title> <program> [arguments...]
  phase: "shown" (the window as it settled) or "closed" (closed through the window manager
  first, so the program lives in the tray; a program started hidden is already there)
  prints one JSON line: wakeups_per_s, cpu_percent, threads, busiest threads, rss, pss
"""

import json
import os
import subprocess
import sys
import time

import measure
import measure_screens

# Start-up work (the server's start, the first scan) is over by then.
STARTUP_SECONDS = 8
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def threads(pid):
    """Every thread's name and context switches."""
    found = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
                fields = dict(line.split(":", 1) for line in f if ":" in line)
        except OSError:
            continue
        switches = int(fields["voluntary_ctxt_switches"]) + int(
            fields["nonvoluntary_ctxt_switches"])
        found[tid] = (fields["Name"].strip(), switches)
    return found


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime are the 12th and 13th fields after the name.
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def main():
    size, seconds, phase, title, command = (sys.argv[1], float(sys.argv[2]), sys.argv[3],
                                            sys.argv[4], sys.argv[5:])
    width, height = (int(v) for v in size.split("x"))
    measure.Gdk.init([])
    root = measure.Gdk.get_default_root_window()
    measure_screens.xdotool("mousemove", str(width + 2), str(height + 2))
    helpers = [subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL),
               subprocess.Popen(measure_screens.TRAYER, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)]
    program = None
    try:
        deadline = time.monotonic() + 10
        while not subprocess.run(["xdotool", "search", "--classname", "trayer"],
                                 capture_output=True).stdout.strip():
            if time.monotonic() > deadline:
                raise SystemExit("no tray host")
            time.sleep(0.05)
        started = time.monotonic()
        program = subprocess.Popen(command + ["-qwindowgeometry", size + "+0+0"],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(STARTUP_SECONDS)
        if measure_screens.visible(title):
            measure_screens.settle(root, width, height)
        if phase == "closed" and measure_screens.visible(title):
            subprocess.run(["wmctrl", "-c", title], check=True)
            deadline = time.monotonic() + 10
            while measure_screens.visible(title):
                if time.monotonic() > deadline or program.poll() is not None:
                    raise SystemExit("the window did not go to the tray")
                time.sleep(0.05)
            time.sleep(measure_screens.IDLE_SECONDS)
        if program.poll() is not None:
            raise SystemExit("the program ended (exit %s)" % program.poll())
        before, cpu_before, t0 = threads(program.pid), cpu_seconds(program.pid), time.monotonic()
        time.sleep(seconds)
        after, cpu_after, t1 = threads(program.pid), cpu_seconds(program.pid), time.monotonic()
        elapsed = t1 - t0
        per_thread = {}
        for tid, (name, switches) in after.items():
            woke = switches - before.get(tid, (name, 0))[1]
            per_thread[name] = per_thread.get(name, 0) + woke
        total = sum(per_thread.values())
        busiest = sorted(per_thread.items(), key=lambda kv: -kv[1])[:4]
        result = {"wakeups_per_s": total / elapsed,
                  "cpu_percent": 100 * (cpu_after - cpu_before) / elapsed,
                  "threads": len(after), "seconds": elapsed,
                  "since_launch": t0 - started,
                  "busiest": {name: round(n / elapsed, 2) for name, n in busiest}}
        result.update(measure.memory_kib(program.pid))
        print(json.dumps(result))
    finally:
        for process in ([program] if program else []) + helpers:
            measure.stop(process)


if __name__ == "__main__":
    main()
