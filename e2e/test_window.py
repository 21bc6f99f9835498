"""The main window's close, the tray icon and the window's place, under a window manager
(openbox) and an XEmbed tray host (trayer), with the real program on a display of its own.
Runs in the test sandbox's network namespace."""

import json
import os
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qv_e2e  # noqa: E402
from qv_e2e import Program  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ITEM_PATH = "/StatusNotifierItem"

SIZE = "1024x768"
# What a tray host or the window manager may take to react, at most.
SETTLE = 3.0
# The exit announcement reaches the other computer at once; without it, the other computer
# would keep the device until its checks failed (tens of seconds).
EXIT_NOTICE = 5


def visible_windows(program, name="Quorvane"):
    out = program.run_tool("xdotool", "search", "--onlyvisible", "--name", "^%s$" % name)
    return [w for w in out["out"].split() if w]


def main_window(program, limit=SETTLE):
    """The program's visible main window; a window manager may map it again a moment late."""
    found = []
    wait_until(lambda: found.extend(visible_windows(program)) or found, limit)
    if not found:
        raise AssertionError("no visible window\n" + program.log())
    return found[0]


def wait_until(condition, limit=SETTLE):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return condition()


def geometry(program, window):
    out = program.run_tool("xdotool", "getwindowgeometry", "--shell", window)["out"]
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))


def tray_icons(program):
    """The program's small windows shown by the tray host: its icons."""
    icons = []
    for window in program.run_tool("xdotool", "search", "--onlyvisible", "--pid",
                                   str(program.pid()))["out"].split():
        box = geometry(program, window)
        if box[2] <= 64 and box[3] <= 64:
            icons.append(box)
    return icons


def click_icon(program, icon, button):
    x, y, width, height = icon
    program.run_tool("xdotool", "mousemove", str(x + width // 2), str(y + height // 2),
                     "click", str(button))


def start_trayer(program):
    program.spawn("trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                  "--height", "32", "--SetDockType", "true", "--expand", "false")
    return wait_until(lambda: program.run_tool(
        "xdotool", "search", "--classname", "trayer")["out"].strip(), 5)


def close_window(program):
    # The window manager's close, as a click on the title bar's button sends it.
    program.run_tool("wmctrl", "-c", "Quorvane")


class WindowTest(unittest.TestCase):
    def start(self, prefs=None, home=None, env=None, netns=None):
        home = home or os.path.join(os.environ.get("TMPDIR", "/tmp"), "qv-window-%d" % time.monotonic_ns())
        os.makedirs(home, exist_ok=True)
        if prefs is not None:
            qv_e2e.store_preferences(home, prefs)
        program = Program("window", size=SIZE, home=home, netns=netns,
                          env=dict({"QV_E2E_OWN_GEOMETRY": "1"}, **(env or {})))
        self.addCleanup(program.close)
        program.spawn("openbox")
        program.started()
        self.assertTrue(wait_until(lambda: visible_windows(program), 10), program.log())
        # The window manager maps it again once it has framed it.
        time.sleep(1)
        self.assertTrue(wait_until(lambda: visible_windows(program), 5), program.log())
        return program

    def test_without_a_tray_host_closing_exits(self):
        program = self.start()
        close_window(program)
        self.assertEqual(program.wait_exit(5), 0, program.log())

    def test_a_late_tray_host_gets_the_icon_and_a_click_brings_the_window_back(self):
        program = self.start()
        time.sleep(2)
        self.assertTrue(start_trayer(program))
        time.sleep(1)
        before = geometry(program, main_window(program))
        close_window(program)
        self.assertTrue(wait_until(lambda: not visible_windows(program)))
        time.sleep(1)
        self.assertTrue(program.running(), "closing with a tray host ended the program")

        # The icon is the program's one small window, embedded in the tray host.
        icons = tray_icons(program)
        self.assertEqual(len(icons), 1, "icons shown: %s" % icons)
        click_icon(program, icons[0], 1)
        self.assertTrue(wait_until(lambda: visible_windows(program)), program.log())
        self.assertEqual(geometry(program, main_window(program))[2:], before[2:])
        program.screenshot("tray_window_back")

    def test_with_close_to_tray_off_the_window_and_process_end_quickly(self):
        """A closes with close to tray off; B, on the same LAN, drops A from its list at
        once, told by A's exit announcement (without it, A would stay listed until its
        checks fail)."""
        lan, _ = qv_e2e.lan_of_two("qvwin", "10.84.0", self.addCleanup)
        program = self.start(prefs={"close_to_tray": False, "alias": "Atlas"},
                             netns=lan.host(0))
        program.spawn("trayer", "--edge", "top", "--align", "right")
        other = Program("b", size=SIZE, netns=lan.host(1))
        self.addCleanup(other.close)
        other.started()
        other.find(name="Atlas *", limit=30)
        time.sleep(1)
        began = time.monotonic()
        close_window(program)
        self.assertTrue(wait_until(lambda: not visible_windows(program), 5))
        hidden = time.monotonic()
        self.assertEqual(program.wait_exit(5), 0, program.log())
        ended = time.monotonic()
        other.gone(name="Atlas *", limit=EXIT_NOTICE)
        # Measured, not asserted: reported in the test's output.
        print("close to window gone: %.3f s, to process end: %.3f s"
              % (hidden - began, ended - began), file=sys.stderr)
        self.assertEqual(other.stop(), 0, other.log())

    def test_the_tray_menu_is_read_by_a_screen_reader_and_follows_the_language(self):
        # On the welcome, whose top bar has the language picker.
        program = self.start(prefs={"welcome_completed": False})
        self.assertTrue(start_trayer(program))
        self.assertTrue(wait_until(lambda: len(tray_icons(program)) == 1, 5))
        t = qv_e2e.texts("en")
        close_window(program)
        self.assertTrue(wait_until(lambda: not visible_windows(program)))

        # The open menu is in the tree with its entries; pressing one runs it.
        click_icon(program, tray_icons(program)[0], 3)
        menu = [qv_e2e.step("popup menu")]
        program.find("menu item", t["common.quit"], within=menu)
        program.screenshot("tray_menu")
        program.press("menu item", t["common.showApp"], within=menu)
        self.assertTrue(wait_until(lambda: visible_windows(program)), program.log())

        # After a switch to German: still one icon, its menu in German, and the keyboard
        # works the open menu.
        program.press("combo box", t["settings.language"])
        de = qv_e2e.texts("de")
        program.press("list item", de["common.languageName"])
        time.sleep(1)
        icons = tray_icons(program)
        self.assertEqual(len(icons), 1, "icons shown: %s" % icons)
        click_icon(program, icons[0], 3)
        program.find("menu item", de["common.showApp"], within=menu)
        program.find("menu item", de["common.quit"], within=menu)
        for key in ("Down", "Down", "Return"):
            program.key(key)
        self.assertEqual(program.wait_exit(5), 0, program.log())

    def test_the_window_reopens_where_it_was_left_without_drift(self):
        home = os.path.join(os.environ.get("TMPDIR", "/tmp"), "qv-window-place")
        os.makedirs(home, exist_ok=True)
        qv_e2e.store_preferences(home, {})
        program = self.start(home=home)
        window = main_window(program)
        program.run_tool("xdotool", "windowsize", window, "700", "560")
        program.run_tool("xdotool", "windowmove", window, "120", "90")

        def stored_size():
            with open(os.path.join(home, "data", "Quorvane", "preferences.json")) as f:
                values = json.load(f)["values"]
            text = values.get("window_dimensions", {}).get("string")
            if not text:
                return None
            box = json.loads(text)
            return box["width"], box["height"]
        # Saved 300 ms after the last move; a busy machine may take longer to see the moves.
        self.assertTrue(wait_until(lambda: stored_size() == (700, 560), 10), program.log())
        time.sleep(1)
        placed = geometry(program, window)
        program.stop()
        with open(os.path.join(home, "data", "Quorvane", "preferences.json")) as f:
            stored = f.read()
        for restart in range(3):
            program = self.start(home=home)
            again = geometry(program, main_window(program))
            self.assertEqual(again, placed, "restart %d, stored %s\n%s" % (restart + 1, stored,
                                                                           program.log()))
            program.stop()

    def test_a_place_off_every_screen_opens_centred(self):
        program = self.start(prefs={
            "window_dimensions": '{"x":5000,"y":4000,"width":700,"height":560}'})
        x, y, width, height = geometry(program, main_window(program))
        self.assertEqual((width, height), (820, 680))
        self.assertLess(abs(x + width / 2 - 1024 / 2), 40)

    def test_a_status_notifier_watcher_gets_one_item_with_the_name_the_menu_and_a_toggle(self):
        items = os.path.join(tempfile.mkdtemp(prefix="qv-sni."), "items")
        # On the welcome, whose top bar has the language picker.
        program = self.start(prefs={"welcome_completed": False}, env={
            "QV_E2E_BEFORE": json.dumps([qv_e2e.PYTHON, os.path.join(HERE, "fake_sni_watcher.py"),
                                         items]),
            "QV_E2E_BEFORE_READY": items + ".ready"})

        def registered():
            if not os.path.exists(items):
                return []
            with open(items, encoding="utf-8") as f:
                return f.read().split()
        self.assertTrue(wait_until(registered, 10), program.log())
        time.sleep(1)
        self.assertEqual(len(registered()), 1, registered())
        service = registered()[0]

        def call(path, method, *args):
            done = program.run_tool("gdbus", "call", "--session", "--dest", service,
                                    "--object-path", path, "--method", method, "--", *args)
            self.assertEqual(done["code"], 0, done)
            return done["out"]
        get = "org.freedesktop.DBus.Properties.Get"
        self.assertIn("'Quorvane'", call(ITEM_PATH, get, "org.kde.StatusNotifierItem", "ToolTip"))
        menu = call(ITEM_PATH, get, "org.kde.StatusNotifierItem", "Menu")
        menu_path = menu.split("'")[1]
        layout = call(menu_path, "com.canonical.dbusmenu.GetLayout", "0", "-1", "@as []")
        t = qv_e2e.texts("en")
        for label in (t["common.showApp"], t["common.quit"]):
            self.assertIn(label, layout)

        # A switch to German relabels the same item's menu: still one item.
        program.press("combo box", t["settings.language"])
        de = qv_e2e.texts("de")
        program.press("list item", de["common.languageName"])
        self.assertTrue(wait_until(lambda: de["common.quit"] in call(
            menu_path, "com.canonical.dbusmenu.GetLayout", "0", "-1", "@as []"), 5))
        layout = call(menu_path, "com.canonical.dbusmenu.GetLayout", "0", "-1", "@as []")
        self.assertIn(de["common.showApp"], layout)
        self.assertEqual(len(registered()), 1, registered())

        # Activate is the click: it hides the window on top and brings it back.
        activate = "org.kde.StatusNotifierItem.Activate"
        for _ in range(2):
            call(ITEM_PATH, activate, "0", "0")
            if wait_until(lambda: not visible_windows(program), 2):
                break
        self.assertFalse(visible_windows(program), "Activate never hid the window")
        self.assertTrue(program.running())
        call(ITEM_PATH, activate, "0", "0")
        self.assertTrue(wait_until(lambda: visible_windows(program)), program.log())


if __name__ == "__main__":
    unittest.main()
