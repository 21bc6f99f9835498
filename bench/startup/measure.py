"""One start of a program on the current display (scripts/test-display): the time from its
launch to its first frame, and to the first frame that shows what it settles on (the home
page), read from the screen; then its idle memory (RSS and PSS) with the window shown.

usage: measure.py <size WxH> <program> [arguments...]   (prints one JSON line)
"""

import hashlib
import json
import subprocess
import sys
import time

import gi

gi.require_version("Gdk", "3.0")
from gi.repository import Gdk  # noqa: E402

# The picture is settled when it has not changed for this long.
SETTLED_SECONDS = 1.5
LIMIT_SECONDS = 60
# After settling, the program idles this long before its memory is read.
IDLE_SECONDS = 2


def capture(root, width, height):
    pixbuf = Gdk.pixbuf_get_from_window(root, 0, 0, width, height)
    return hashlib.sha1(pixbuf.get_pixels()).digest() if pixbuf else b""


def memory_kib(pid):
    figures = {}
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in ("Rss", "Pss"):
                figures[key.lower()] = int(rest.split()[0])
    return figures


def stop(process):
    """Ends a started process: asked first, then killed."""
    process.terminate()
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def main():
    size, command = sys.argv[1], sys.argv[2:]
    width, height = (int(v) for v in size.split("x"))
    Gdk.init([])
    display = Gdk.Display.get_default()
    root = Gdk.get_default_root_window()
    # The pointer waits beside the window (the display is larger), hovering nothing.
    display.get_default_seat().get_pointer().warp(display.get_default_screen(), width + 2,
                                                  height + 2)
    display.flush()
    empty = capture(root, width, height)

    frames = []  # (seconds since launch, picture)
    start = time.monotonic()
    program = subprocess.Popen(command + ["-qwindowgeometry", size + "+0+0"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while True:
            now = time.monotonic() - start
            picture = capture(root, width, height)
            if not frames or frames[-1][1] != picture:
                frames.append((now, picture))
            if frames[-1][1] != empty and now - frames[-1][0] >= SETTLED_SECONDS:
                break
            if now > LIMIT_SECONDS or program.poll() is not None:
                raise SystemExit("the program did not settle (exit %s)" % program.poll())
        settled = frames[-1][1]
        first = next(t for t, p in frames if p != empty)
        shown = next(t for t, p in frames if p == settled)
        time.sleep(IDLE_SECONDS)
        result = {"first_frame_ms": first * 1000, "home_frame_ms": shown * 1000,
                  "pictures": len(frames)}
        result.update(memory_kib(program.pid))
        print(json.dumps(result))
    finally:
        stop(program)


if __name__ == "__main__":
    main()
