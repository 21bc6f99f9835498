"""Hide and show, over and over, on the current display (scripts/test-display): the program
starts, the main screens are opened once with the given clicks (as measure_screens.py does),
then a window manager (openbox) and a tray host (trayer) start and the window goes through
cycles of: closed to the tray, its memory read while hidden, shown again by a click on the tray
icon (the time to its first changed picture is taken), a device's browser opened and closed
with the last two clicks. Clicks are made relative to the window, wherever the window manager
placed it.

usage: measure_cycles.py <size WxH> <clicks> <cycles> <window title> <program> [arguments...]
  clicks: "x,y;x,y;..." as calibrate.py prints them (its last two open and close a browser)
  prints one JSON line: the hidden RSS and PSS after the first and the last cycle, and the
  median time from the tray click to the first changed picture
"""

import json
import statistics
import subprocess
import sys
import time

import measure
import measure_screens

LIMIT_SECONDS = 20


def window_origin(title):
    """The top left corner of the window's content on screen."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title],
                           capture_output=True, text=True).stdout.split()
    if not found:
        raise SystemExit("no window")
    shape = dict(line.split("=", 1) for line in measure_screens.xdotool(
        "getwindowgeometry", "--shell", found[-1]).split())
    return int(shape["X"]), int(shape["Y"])


def click(point, origin, width, height):
    x, y = (int(v) for v in point.split(","))
    measure_screens.xdotool("mousemove", str(origin[0] + x), str(origin[1] + y), "click", "1")
    measure_screens.xdotool("mousemove", str(width + 2), str(height + 2))


def tray_click(pid):
    """Clicks the program's icon: its one small window, embedded in the tray host."""
    for window in subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                                 capture_output=True, text=True).stdout.split():
        shape = dict(line.split("=", 1) for line in measure_screens.xdotool(
            "getwindowgeometry", "--shell", window).split())
        width, height = int(shape["WIDTH"]), int(shape["HEIGHT"])
        if width <= 64 and height <= 64:
            measure_screens.xdotool("mousemove", str(int(shape["X"]) + width // 2),
                                    str(int(shape["Y"]) + height // 2), "click", "1")
            return
    raise SystemExit("no tray icon")


def wait_until(test, what):
    deadline = time.monotonic() + LIMIT_SECONDS
    while not test():
        if time.monotonic() > deadline:
            raise SystemExit("timed out: %s" % what)
        time.sleep(0.02)


def main():
    size, clicks, cycles, title, command = (sys.argv[1], sys.argv[2].split(";"),
                                            int(sys.argv[3]), sys.argv[4], sys.argv[5:])
    width, height = (int(v) for v in size.split("x"))
    measure.Gdk.init([])
    root = measure.Gdk.get_default_root_window()
    measure_screens.xdotool("mousemove", str(width + 2), str(height + 2))
    program = subprocess.Popen(command + ["-qwindowgeometry", size + "+0+0"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    helpers = []
    try:
        picture = measure_screens.settle(root, width, height)
        for point in clicks:
            click(point, (0, 0), width, height)
            picture = measure_screens.settle(root, width, height, since=picture)
        helpers.append(subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL))
        helpers.append(subprocess.Popen(measure_screens.TRAYER, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL))
        wait_until(lambda: subprocess.run(["xdotool", "search", "--classname", "trayer"],
                                          capture_output=True).stdout.strip(), "a tray host")
        picture = measure_screens.settle(root, width, height, since=picture)
        hidden, shows = [], []
        for _ in range(cycles):
            subprocess.run(["wmctrl", "-c", title], check=True)
            wait_until(lambda: not measure_screens.visible(title), "the window to hide")
            time.sleep(measure_screens.IDLE_SECONDS)
            if program.poll() is not None:
                raise SystemExit("the program ended when its window closed")
            hidden.append(measure.memory_kib(program.pid))
            empty = measure.capture(root, width, height)
            clicked = time.monotonic()
            tray_click(program.pid)
            wait_until(lambda: measure.capture(root, width, height) != empty, "the window")
            shows.append((time.monotonic() - clicked) * 1000)
            picture = measure_screens.settle(root, width, height)
            origin = window_origin(title)
            for point in clicks[-2:]:
                click(point, origin, width, height)
                picture = measure_screens.settle(root, width, height, since=picture)
        print(json.dumps({"first_hidden": hidden[0], "last_hidden": hidden[-1],
                          "cycles": cycles, "show_ms": statistics.median(shows)}))
    finally:
        for process in [program] + helpers:
            measure.stop(process)


if __name__ == "__main__":
    main()
