"""One start of a program on the current display (scripts/test-display): once its picture
settles, the given clicks are made one after the other (each waits for the picture to settle
again); then a window manager (openbox) and a tray host (trayer) start, and its idle memory
(RSS, PSS) is read with the window shown; then the window is closed through the window
manager and its memory read again while hidden (the program keeps running in the tray).

usage: measure_screens.py <size WxH> <clicks> <window title> <program> [arguments...]
  clicks: "x,y;x,y;..." in screen pixels, or "-" for none   (prints one JSON line)
"""

import json
import os
import shutil
import subprocess
import sys
import time

import measure

SETTLED_SECONDS = 1.0
LIMIT_SECONDS = 60
IDLE_SECONDS = 3
TRAYER = ["trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height",
          "32", "--SetDockType", "true", "--expand", "false"]


def settle(root, width, height, since=None):
    """Waits until the picture has stood still for SETTLED_SECONDS; answers the picture."""
    last = measure.capture(root, width, height)
    changed = time.monotonic()
    deadline = changed + LIMIT_SECONDS
    while time.monotonic() < deadline:
        time.sleep(0.05)
        picture = measure.capture(root, width, height)
        if picture != last:
            last, changed = picture, time.monotonic()
        elif time.monotonic() - changed >= SETTLED_SECONDS and picture != since:
            return picture
    raise SystemExit("the picture did not settle")


def keep_smaps(pid, title, phase):
    """With QV_BENCH_SMAPS_DIR set, the program's whole smaps is kept there (smaps_report.py
    reads it): where the memory of each phase lies, mapping by mapping."""
    folder = os.environ.get("QV_BENCH_SMAPS_DIR")
    if folder:
        shutil.copyfile("/proc/%d/smaps" % pid,
                        os.path.join(folder, "%s-%d-%s.smaps" % (title, pid, phase)))


def xdotool(*argv):
    return subprocess.run(["xdotool"] + list(argv), check=True, capture_output=True,
                          text=True).stdout


def visible(title):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title],
                           capture_output=True, text=True).stdout.split()
    return bool(found)


def main():
    size, clicks, title, command = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    width, height = (int(v) for v in size.split("x"))
    measure.Gdk.init([])
    root = measure.Gdk.get_default_root_window()
    xdotool("mousemove", str(width + 2), str(height + 2))
    program = subprocess.Popen(command + ["-qwindowgeometry", size + "+0+0"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    helpers = []
    try:
        picture = settle(root, width, height)
        if clicks != "-":
            for point in clicks.split(";"):
                x, y = point.split(",")
                xdotool("mousemove", x, y, "click", "1")
                xdotool("mousemove", str(width + 2), str(height + 2))
                picture = settle(root, width, height, since=picture)
        # The clicks were found with no window manager (calibrate.py); the close to the tray
        # needs one, and a tray host.
        helpers.append(subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL))
        helpers.append(subprocess.Popen(TRAYER, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL))
        deadline = time.monotonic() + 10
        while not subprocess.run(["xdotool", "search", "--classname", "trayer"],
                                 capture_output=True).stdout.strip():
            if time.monotonic() > deadline:
                raise SystemExit("no tray host")
            time.sleep(0.05)
        settle(root, width, height, since=picture)
        time.sleep(IDLE_SECONDS)
        result = {"shown": measure.memory_kib(program.pid)}
        keep_smaps(program.pid, title, "shown")
        subprocess.run(["wmctrl", "-c", title], check=True)
        deadline = time.monotonic() + 10
        while visible(title):
            if time.monotonic() > deadline or program.poll() is not None:
                raise SystemExit("the window did not go to the tray (exit %s)" % program.poll())
            time.sleep(0.05)
        time.sleep(IDLE_SECONDS)
        if program.poll() is not None:
            raise SystemExit("the program ended when its window closed")
        result["hidden"] = measure.memory_kib(program.pid)
        keep_smaps(program.pid, title, "hidden")
        print(json.dumps(result))
    finally:
        for process in [program] + helpers:
            measure.stop(process)


if __name__ == "__main__":
    main()
