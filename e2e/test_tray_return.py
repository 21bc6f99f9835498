"""The window closed to the tray and brought back by a click on the tray icon, under a window
manager (openbox) and an XEmbed tray host (trayer): the program gives the window back while it
is hidden and makes it again, and what comes back is what was left: the tab, the open browser
at its folder, and a download that went on meanwhile with its progress shown."""

import os
import time
import unittest

import qv_e2e
from qv_e2e import Program, sha256_of, step, tab, wait_for, write
from test_window import (click_icon, close_window, start_trayer, tray_icons, visible_windows,
                         wait_until)

SIZE = "1024x700"
# The window is given back a moment after it hid; this is well past that.
RELEASED = 3
DISCOVERY_LIMIT = 30
PAIRING_LIMIT = 20
INNER = "inner"
DEEP_FILE = "deep.txt"
A_NAME = "Atlas"
B_NAME = "Birch"
BIG_FILE = "slow.bin"
# At the shaped rate the download takes about 20 s: it runs through the hide and the show.
BIG_BYTES = 10 * 1024 * 1024
RATE = "4mbit"
DOWNLOAD_LIMIT = 90


def to_tray_and_back(test, program):
    close_window(program)
    test.assertTrue(wait_until(lambda: not visible_windows(program)), program.log())
    time.sleep(RELEASED)
    test.assertTrue(program.running(), "closing with a tray host ended the program")
    icons = tray_icons(program)
    test.assertEqual(len(icons), 1, "icons shown: %s" % icons)
    click_icon(program, icons[0], 1)
    test.assertTrue(wait_until(lambda: visible_windows(program), 10), program.log())


class TrayReturnTest(unittest.TestCase):
    def test_the_tab_and_the_browser_at_its_folder_come_back(self):
        t = qv_e2e.texts("en")
        home = os.path.join(os.environ.get("TMPDIR", "/tmp"), "qv-tray-return")
        shared = os.path.join(home, "Shared")
        write(os.path.join(shared, INNER, DEEP_FILE), b"deep\n")
        write(os.path.join(shared, "top.txt"), b"top\n")
        qv_e2e.store_preferences(home, {
            "shared_roots_v1": [qv_e2e.shared_root(shared, "Shared")],
            "confirm_file_browser_close": False})
        program = Program("return", size=SIZE, home=home)
        self.addCleanup(program.close)
        program.spawn("openbox")
        program.started()
        self.assertTrue(start_trayer(program))
        self.assertTrue(wait_until(lambda: len(tray_icons(program)) == 1, 10))

        # About: a tab the narrow layout has no place for, so the window made again must choose
        # it at its own size.
        about = t["common.about"]
        tab(program, t, about)
        program.find("page tab", about, selected=True)
        to_tray_and_back(self, program)
        program.find("page tab", about, selected=True)

        tab(program, t, t["browser.browse"])
        program.press("push button", t["devices.deviceTypes"][-1])
        program.press("list item", INNER)
        program.find("list item", DEEP_FILE)
        to_tray_and_back(self, program)
        program.find("list item", DEEP_FILE)
        program.screenshot("tray_return_browser")
        # It is the same page as before: closing it leads home, and the device opens again.
        program.press("push button", t["common.close"])
        program.gone("list item", DEEP_FILE)
        program.press("push button", t["devices.deviceTypes"][-1])
        program.find("list item", INNER)

    def test_a_download_goes_on_while_hidden_and_shows_its_progress_on_return(self):
        t = qv_e2e.texts("en")
        lan, homes = qv_e2e.lan_of_two("qvtray", "10.84.0", self.addCleanup)
        shared = os.path.join(homes[0], "Projects")
        write(os.path.join(shared, BIG_FILE), os.urandom(BIG_BYTES))
        qv_e2e.store_preferences(homes[0], {
            "alias": A_NAME, "shared_roots_v1": [qv_e2e.shared_root(shared, "Projects")]})
        qv_e2e.store_preferences(homes[1], {"alias": B_NAME,
                                            "confirm_file_browser_close": False})
        a, b = (qv_e2e.start_on_lan(lan, homes, i, t, self.addCleanup) for i in range(2))
        qv_e2e.pair(a, b, A_NAME, B_NAME, t, DISCOVERY_LIMIT, PAIRING_LIMIT)
        b.spawn("openbox")
        self.assertTrue(start_trayer(b))
        self.assertTrue(wait_until(lambda: len(tray_icons(b)) == 1, 10))

        # What A sends leaves at a modem's pace.
        qv_e2e.run(["ip", "netns", "exec", lan.host(0), "tc", "qdisc", "add", "dev", "eth0",
                    "root", "tbf", "rate", RATE, "burst", "32kbit", "latency", "400ms"])
        tab(b, t, t["browser.browse"])
        b.press(name=A_NAME)
        row = step("list item", BIG_FILE)
        b.find("list item", BIG_FILE, limit=PAIRING_LIMIT)
        b.press("push button", t["browser.moreActionsOf"].replace("{name}", BIG_FILE), within=[row])
        b.press("menu item", t["transfers.download"])
        before = wait_for(lambda: self.progress(b), DOWNLOAD_LIMIT, "the download's progress",
                          b.log)

        to_tray_and_back(self, b)
        # Back at once with the same download, further along and still going.
        after = wait_for(lambda: self.progress(b), 10, "the progress after the return", b.log)
        self.assertNotEqual(before, after)
        b.screenshot("tray_return_download")
        sessions = os.path.join(homes[1], "tmp", "quorvane_download_sessions")

        def copy():
            for folder, _, files in os.walk(sessions):
                if BIG_FILE in files:
                    return os.path.join(folder, BIG_FILE)
            return None
        path = wait_for(copy, DOWNLOAD_LIMIT, "the finished copy", b.log)
        self.assertEqual(sha256_of(path), sha256_of(os.path.join(shared, BIG_FILE)))

    @staticmethod
    def progress(program):
        """The big file's row description while it downloads (its progress), else None."""
        rows = program.find_all("list item", BIG_FILE)
        if not rows:
            return None
        text = rows[0].get("description", "")
        # Downloading, the row tells its progress in place of its size.
        return text if "/" in text or "%" in text or " of " in text else None


if __name__ == "__main__":
    unittest.main()
