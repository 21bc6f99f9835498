"""How quiet a program is while it idles, on the current display (scripts/test-display), under
a window manager (openbox) and a tray host (trayer): it starts, its picture settles, its
start-up work ends and its render thread has stopped drawing; then, in the phase asked for,
every thread's context switches (the kernel's voluntary and involuntary counts: each is a
wake-up) and its time on a CPU (schedstat, in nanoseconds) are read over the given number of
seconds, with the CPU time of the whole process (threads that ended included) and its memory
at the end.

usage: measure_idle.py <size WxH> <seconds> <phase> <window title> <program> [arguments...]
  phase: "shown" (the window as it settled) or "closed" (closed through the window manager
  first, so the program lives in the tray; a program started hidden is already there)
  prints one JSON line: wakeups_per_s, cpu_percent, threads, busiest threads (wake-ups a
  second), the threads that took the most CPU (% of a core), threads started and ended
  meanwhile, rss, pss
"""

import json
import os
import subprocess
import sys
import time

import measure
import measure_screens

# Start-up work (the server's start, the first scan) is over by then on a quiet machine.
STARTUP_SECONDS = 8
# On a loaded one the entrance and the first scan's shimmer draw for longer: the count starts
# once the render thread has drawn nothing for QUIET_RENDER_SECONDS (at most
# RENDER_WAIT_SECONDS after the start-up, so a program that never stops drawing is measured
# drawing).
QUIET_RENDER_SECONDS = 5
RENDER_WAIT_SECONDS = 60
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def threads(pid):
    """Every thread's name, context switches and time on a CPU."""
    found = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
                fields = dict(line.split(":", 1) for line in f if ":" in line)
            with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                # The time on a CPU in nanoseconds, exact where utime and stime are ticks.
                ran_ns = int(f.read().split()[0])
        except OSError:
            continue
        switches = int(fields["voluntary_ctxt_switches"]) + int(
            fields["nonvoluntary_ctxt_switches"])
        found[tid] = (fields["Name"].strip(), switches, ran_ns)
    return found


def render_switches(pid):
    return sum(switches for name, switches, _ in threads(pid).values()
               if name == "QSGRenderThread")


def wait_for_quiet_render(pid):
    """Waits until the render thread has not woken for QUIET_RENDER_SECONDS."""
    deadline = time.monotonic() + RENDER_WAIT_SECONDS
    last, since = render_switches(pid), time.monotonic()
    while time.monotonic() < deadline and time.monotonic() - since < QUIET_RENDER_SECONDS:
        time.sleep(0.5)
        now = render_switches(pid)
        if now != last:
            last, since = now, time.monotonic()


def cpu_seconds(pid):
    """utime and stime of the whole process, threads that ended included."""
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
        wait_for_quiet_render(program.pid)
        before, cpu_before, t0 = threads(program.pid), cpu_seconds(program.pid), time.monotonic()
        time.sleep(seconds)
        after, cpu_after, t1 = threads(program.pid), cpu_seconds(program.pid), time.monotonic()
        elapsed = t1 - t0
        per_thread, cpu_per_thread = {}, {}
        for tid, (name, switches, ran_ns) in after.items():
            _, switches_before, ran_before = before.get(tid, (name, 0, 0))
            per_thread[name] = per_thread.get(name, 0) + switches - switches_before
            cpu_per_thread[name] = cpu_per_thread.get(name, 0) + ran_ns - ran_before
        total = sum(per_thread.values())
        busiest = sorted(per_thread.items(), key=lambda kv: -kv[1])[:4]
        hungriest = sorted(cpu_per_thread.items(), key=lambda kv: -kv[1])[:4]
        result = {"wakeups_per_s": total / elapsed,
                  "cpu_percent": 100 * (cpu_after - cpu_before) / elapsed,
                  "threads": len(after), "seconds": elapsed,
                  "since_launch": t0 - started,
                  "busiest": {name: round(n / elapsed, 2) for name, n in busiest},
                  "threads_cpu_percent": 100 * sum(cpu_per_thread.values()) / 1e9 / elapsed,
                  "cpu_by_thread": {name: round(100 * n / 1e9 / elapsed, 4)
                                    for name, n in hungriest if n},
                  "threads_started": len(set(after) - set(before)),
                  "threads_ended": len(set(before) - set(after))}
        result.update(measure.memory_kib(program.pid))
        measure_screens.keep_smaps(program.pid, title, "idle-" + phase)
        print(json.dumps(result))
    finally:
        for process in ([program] if program else []) + helpers:
            measure.stop(process)


if __name__ == "__main__":
    main()
