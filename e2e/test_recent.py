"""The Recent tab between two computers as their users see it, each program in a network
namespace of its own on one bridge. B pairs with A once; the cases then share the two
programs, in order: B downloads two of A's files and its Recent tab lists them; the details
of one open, and their Location opens A's browser at that file's folder, with the way up
through its parent folders; clearing the history empties the list, also after a restart."""

import json
import os
import tempfile
import unittest

import qv_e2e
from qv_e2e import Lan, Program, step

DISCOVERY_LIMIT = 30
PAIRING_LIMIT = 20
# A download of a few bytes over the bridge, and the history write after it.
DOWNLOAD_LIMIT = 20
SIZE = "1024x700"
A_NAME = "Atlas"
B_NAME = "Birch"
SHARED_FOLDER = "Projects"
# The deep file's folder inside the shared folder, as the browser's breadcrumb shows it.
FOLDERS = ["2024", "trip"]
DEEP_FILE = "plan.txt"
TOP_FILE = "notes.txt"


def shared_root(path, name):
    return json.dumps({"id": "root-1", "displayName": name, "localPath": path,
                       "createdAt": "2026-01-01T00:00:00.000Z", "macBookmark": None})


class RecentTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not qv_e2e.namespaces_available():
            raise unittest.SkipTest("network namespaces need root")
        cls.t = qv_e2e.texts("en")
        cls.lan = Lan("qvrecent", "10.81.0", 2)
        cls.addClassCleanup(cls.lan.close)
        root = tempfile.mkdtemp(prefix="qv-e2e-recent.")
        cls.homes = [os.path.join(root, "a"), os.path.join(root, "b")]
        shared = os.path.join(cls.homes[0], SHARED_FOLDER)
        for path, text in ((FOLDERS + [DEEP_FILE], "plan\n"), ([TOP_FILE], "notes\n")):
            file = os.path.join(shared, *path)
            os.makedirs(os.path.dirname(file), exist_ok=True)
            with open(file, "w") as f:
                f.write(text)
        qv_e2e.store_preferences(cls.homes[0], {
            "alias": A_NAME, "shared_roots_v1": [shared_root(shared, SHARED_FOLDER)]})
        # Closing the browser asks nothing: the cases close it often.
        qv_e2e.store_preferences(cls.homes[1], {"alias": B_NAME,
                                                "confirm_file_browser_close": False})
        cls.a = cls.start(0)
        cls.b = cls.start(1)
        qv_e2e.pair(cls.a, cls.b, A_NAME, B_NAME, cls.t, DISCOVERY_LIMIT)

    @classmethod
    def start(cls, i):
        program = Program("ab"[i], size=SIZE, netns=cls.lan.host(i), home=cls.homes[i])
        cls.addClassCleanup(program.close)
        program.started()
        program.find("page tab", cls.t["browser.browse"], selected=True)
        return program

    def tab(self, program, name):
        panel = step("page tab list", self.t["common.navigationBar"])
        program.press("page tab", name, within=[panel])

    def history(self):
        return step("list", self.t["transfers.history"])

    def download(self, name):
        """Downloads a file of the browser's current folder through its menu and waits until
        it is done (its menu then offers to open the local copy)."""
        t, b = self.t, self.b
        tile = step("list item", name)
        b.press("push button", t["browser.moreActions"], within=[tile])
        b.press("menu item", t["transfers.download"])
        b.find("push button", t["browser.moreActions"], within=[tile], limit=DOWNLOAD_LIMIT)
        b.press("push button", t["browser.moreActions"], within=[tile])
        b.find("menu item", t["common.open"], limit=DOWNLOAD_LIMIT)
        b.key("Escape")
        b.gone("menu item", t["common.open"])

    def close_browser(self):
        self.b.press("push button", self.t["common.close"])
        self.b.find("page tab", self.t["browser.browse"])

    def test_1_downloads_on_b_are_listed_in_its_recent_tab(self):
        t, b = self.t, self.b
        self.tab(b, t["browser.browse"])
        b.press(name=A_NAME)
        # A's only shared folder opens at once.
        b.find("list item", TOP_FILE, limit=PAIRING_LIMIT)
        self.download(TOP_FILE)
        for folder in FOLDERS:
            b.press("list item", folder)
        self.download(DEEP_FILE)
        self.close_browser()

        self.tab(b, t["transfers.recents"])
        b.find("list item", DEEP_FILE, within=[self.history()])
        b.find("list item", TOP_FILE, within=[self.history()])
        b.screenshot("e2e-recent-after-downloads")

    def test_2_details_open_and_location_opens_the_browser_at_that_folder(self):
        t, b = self.t, self.b
        self.tab(b, t["transfers.recents"])
        b.press("list item", DEEP_FILE, within=[self.history()])
        sheet = step("dialog", DEEP_FILE)
        b.find(name=t["transfers.actionDownloaded"] + " \u2022 5 B", within=[sheet])
        b.find(name=A_NAME, within=[sheet])
        # A is a Windows computer: its folders are written with backslashes.
        location = "\\".join([SHARED_FOLDER] + FOLDERS)
        b.screenshot("e2e-recent-details")
        # Qt 6.4 gives the sheet's rows the list item role whatever the row says.
        b.press("list item", location, within=[sheet])

        # The browser of A, at the file's folder: its breadcrumb holds the way there.
        b.find("list item", DEEP_FILE, limit=PAIRING_LIMIT)
        for name in [SHARED_FOLDER] + FOLDERS:
            b.find("push button", name)
        b.screenshot("e2e-recent-location-browser")
        # Back lists the parent folder, which the user never opened in this page.
        b.key("Escape")
        b.find("list item", FOLDERS[-1], limit=PAIRING_LIMIT)
        b.gone("push button", FOLDERS[-1])
        self.close_browser()
        # The browse tab was chosen for the browser.
        b.find("page tab", t["browser.browse"], selected=True)

    def test_3_clearing_empties_the_list_and_survives_a_restart(self):
        t, b = self.t, self.b
        self.tab(b, t["transfers.recents"])
        b.find("list item", DEEP_FILE, within=[self.history()])
        b.press("push button", t["transfers.clearHistoryTitle"])
        # A's is the only chip, so it is chosen and the question names A (isolated).
        question = t["transfers.clearHistoryForTitle"].replace("{name}", "\u2068%s\u2069" % A_NAME)
        b.press("push button", t["common.confirm"], within=[step("dialog", question)])
        b.find("label", t["transfers.noHistoryYet"])
        b.gone("list item", DEEP_FILE, within=[self.history()])
        self.assertEqual(b.stop(), 0, b.log())

        b = type(self).b = self.start(1)
        self.tab(b, t["transfers.recents"])
        b.find("label", t["transfers.noHistoryYet"])
        self.assertEqual(b.find_all("list item", TOP_FILE, within=[self.history()]), [])
        b.screenshot("e2e-recent-cleared")
        self.assertEqual(b.stop(), 0, b.log())
        self.assertEqual(self.a.stop(), 0, self.a.log())


if __name__ == "__main__":
    unittest.main(verbosity=2)
