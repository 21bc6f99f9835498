"""Finds, through the accessibility interface, where the main screens are opened in the
program's window at the given size, with no window manager: the Recent, Settings and Browse tabs, then
This Device's card on the Browse tab (its browser opens at the shared folder) and the
browser's close button. Each is pressed in turn, so every point is taken where it is on screen at its
moment. Prints the points as measure_screens.py takes them ("x,y;x,y;...").

usage: calibrate.py <quorvane> <home> <size WxH> <a file name in the shared folder>
Run on no display of its own: the e2e harness makes one (scripts/test-display).
"""

import os
import sys

os.environ["QV_QUORVANE"] = sys.argv[1]
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e"))

import qv_e2e  # noqa: E402
from qv_e2e import Program, step  # noqa: E402



def centre(box):
    return "%d,%d" % (box["x"] + box["width"] // 2, box["y"] + box["height"] // 2)


def main():
    _, _, home, size, listed = sys.argv
    t = qv_e2e.texts("en")
    program = Program("calibrate", size=size, home=home, env={"LANGUAGE": "en"})
    try:
        program.started()
        panel = step("page tab list", t["common.navigationBar"])
        program.find("page tab", t["browser.browse"], within=[panel], selected=True)
        points = []
        for key in ("transfers.recents", "settings.title", "browser.browse"):
            points.append(centre(program.extents("page tab", t[key], within=[panel])))
            program.press("page tab", t[key], within=[panel])
            program.find("page tab", t[key], within=[panel], selected=True)
        # The last device type names this computer's own card.
        this_device = t["devices.deviceTypes"][-1]
        points.append(centre(program.extents("push button", this_device)))
        program.press("push button", this_device)
        program.find("list item", listed)
        points.append(centre(program.extents("push button", t["common.close"])))
        program.press("push button", t["common.close"])
        program.gone("list item", listed)
        program.find("push button", this_device)
        print(";".join(points))
    finally:
        program.close()


if __name__ == "__main__":
    main()
