"""The Recent tab between two computers as their users see it, each program in a network
namespace of its own on one bridge. B pairs with A once; the cases then share the two
programs, in order: B downloads one of A's files and one of its folders, and its Recent tab
lists the file and the folder's files; the details of one open, and their Location opens A's
browser at that file's folder, with the way up through its parent folders; clearing the
history empties the list, also after a restart."""

import os
import unittest

import qv_e2e
from qv_e2e import step, tab

DISCOVERY_LIMIT = 30
PAIRING_LIMIT = 20
# A download of a few bytes over the bridge, and the history write after it.
DOWNLOAD_LIMIT = 20
A_NAME = "Atlas"
B_NAME = "Birch"
SHARED_FOLDER = "Projects"
# The downloaded folder's place inside the shared folder, as the browser's breadcrumb shows it.
FOLDERS = ["2024", "trip"]
DEEP_FILE = "plan.txt"
# The downloaded folder's other file, in a folder of its own inside it.
NESTED = ["maps", "route.txt"]
TOP_FILE = "notes.txt"


class RecentTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.t = qv_e2e.texts("en")
        cls.lan, cls.homes = qv_e2e.lan_of_two("qvrecent", "10.81.0", cls.addClassCleanup)
        shared = os.path.join(cls.homes[0], SHARED_FOLDER)
        for path, text in ((FOLDERS + [DEEP_FILE], "plan\n"), (FOLDERS + NESTED, "route\n"),
                           ([TOP_FILE], "notes\n")):
            qv_e2e.write(os.path.join(shared, *path), text)
        qv_e2e.store_preferences(cls.homes[0], {
            "alias": A_NAME, "shared_roots_v1": [qv_e2e.shared_root(shared, SHARED_FOLDER)]})
        # Closing the browser asks nothing: the cases close it often.
        qv_e2e.store_preferences(cls.homes[1], {"alias": B_NAME,
                                                "confirm_file_browser_close": False})
        cls.a, cls.b = (cls.start(i) for i in range(2))
        qv_e2e.pair(cls.a, cls.b, A_NAME, B_NAME, cls.t, DISCOVERY_LIMIT)

    @classmethod
    def start(cls, i):
        return qv_e2e.start_on_lan(cls.lan, cls.homes, i, cls.t, cls.addClassCleanup)

    def history(self):
        return step("list", self.t["transfers.history"])

    def start_download(self, name):
        """Downloads an entry of the browser's current folder through its menu."""
        t, b = self.t, self.b
        tile = step("list item", name)
        b.press("push button", t["browser.moreActionsOf"].replace("{name}", name), within=[tile])
        b.press("menu item", t["transfers.download"])

    def downloaded(self, name):
        """Waits until a file of the browser's current folder is downloaded: its menu then
        offers to open the local copy."""
        t, b = self.t, self.b
        tile = step("list item", name)
        b.press("push button", t["browser.moreActionsOf"].replace("{name}", name), within=[tile],
                limit=DOWNLOAD_LIMIT)
        b.find("menu item", t["common.open"], limit=DOWNLOAD_LIMIT)
        b.key("Escape")
        b.gone("menu item", t["common.open"])

    def close_browser(self):
        self.b.press("push button", self.t["common.close"])
        self.b.find("page tab", self.t["browser.browse"])

    def test_1_downloads_on_b_are_listed_in_its_recent_tab(self):
        t, b = self.t, self.b
        tab(b, t, t["browser.browse"])
        b.press(name=A_NAME)
        # A's only shared folder opens at once.
        b.find("list item", TOP_FILE, limit=PAIRING_LIMIT)
        self.start_download(TOP_FILE)
        self.downloaded(TOP_FILE)
        b.press("list item", FOLDERS[0])
        self.start_download(FOLDERS[1])
        # The folder's files are each downloaded, down to its own folders.
        b.press("list item", FOLDERS[1])
        self.downloaded(DEEP_FILE)
        b.press("list item", NESTED[0])
        self.downloaded(NESTED[1])
        self.close_browser()

        tab(b, t, t["transfers.recents"])
        for name in (DEEP_FILE, NESTED[1], TOP_FILE):
            b.find("list item", name, within=[self.history()])
        b.screenshot("e2e-recent-after-downloads")

    def test_2_details_open_and_location_opens_the_browser_at_that_folder(self):
        t, b = self.t, self.b
        tab(b, t, t["transfers.recents"])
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
        tab(b, t, t["transfers.recents"])
        b.find("list item", DEEP_FILE, within=[self.history()])
        b.press("push button", t["transfers.clearHistory"])
        # A's is the only chip, so it is chosen and the question names A (isolated).
        question = t["transfers.clearHistoryForTitle"].replace("{name}", "\u2068%s\u2069" % A_NAME)
        b.press("push button", t["common.confirm"], within=[step("dialog", question)])
        b.find("label", t["transfers.noHistoryYet"])
        b.gone("list item", DEEP_FILE, within=[self.history()])
        self.assertEqual(b.stop(), 0, b.log())

        b = type(self).b = self.start(1)
        tab(b, t, t["transfers.recents"])
        b.find("label", t["transfers.noHistoryYet"])
        self.assertEqual(b.find_all("list item", TOP_FILE, within=[self.history()]), [])
        b.screenshot("e2e-recent-cleared")
        self.assertEqual(b.stop(), 0, b.log())
        self.assertEqual(self.a.stop(), 0, self.a.log())


if __name__ == "__main__":
    unittest.main(verbosity=2)
