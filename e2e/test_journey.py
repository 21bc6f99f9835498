"""A new user's whole road between two computers, each a program started with no preference
files, in a network namespace and under a host name of its own, driven only through the
accessibility interface. A runs under a window manager and a tray host.

The steps share the two programs, in order; each is a test of its own, so a failure names
its step, and the steps after a failed one are skipped (they stand on it):
  1. A's welcome: its cards, a folder chosen to share, the home page.
  2. B's welcome closed without a folder; B lists A, asks to pair, A approves.
  3. B browses A's folder: downloads a folder of 50 files and saves a file through the save
     dialog (the same bytes as A's), uploads two files of which one name exists (Replace),
     renames a file, makes a folder and moves a file to A's trash.
  4. A's Recent tab showed the incoming upload while it ran and lists the changes; B's lists
     the downloads, and a download's Location opens the browser there.
  5. A switches to German: every text of its window follows, the tray menu too.
  6. A closes to the tray, comes back from it and quits from its menu: B drops A at once.
"""

import json
import os
import re
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qv_e2e  # noqa: E402
from qv_e2e import Program, sha256_of, step, tab, write  # noqa: E402
from test_settings import english_left  # noqa: E402
from test_window import (click_icon, close_window, start_trayer, tray_icons,  # noqa: E402
                         visible_windows, wait_until)

A_NAME = "Atlas"
B_NAME = "Birch"
B_SIZE = "1024x700"
SHARED = "Shared"
BATCH = "batch"
BATCH_FILES = ["photo-%02d.jpg" % i for i in range(50)]
SAVED = "plan.txt"
RENAMED = ("draft.txt", "final.txt")
DELETED = "old.txt"
NEW_FOLDER = "Made by Birch"
# B's two uploads: one name A's folder already holds (replaced), and one large enough to be
# seen arriving while B's link is slowed down.
EXISTING = "notes.txt"
LARGE = "film.bin"
LARGE_BYTES = 48 * 1024 * 1024
SLOW_LINK = "40mbit"
# The browser's upload button reaches the uploads panel once the program provides it.
UPLOAD_PANEL = True

TURN = 1.0  # a welcome page turn takes 700 ms
DISCOVERY_LIMIT = 30
PAIRING_LIMIT = 20
TRANSFER_LIMIT = 60
# The exit announcement reaches the other computer at once; without it, the other computer
# would keep the device until its checks failed (tens of seconds).
EXIT_NOTICE = 5
SETTLE = 3.0


def files_named(folder, names):
    """Paths under `folder` by base name, for the names asked for."""
    found = {}
    for parent, _, files in os.walk(folder):
        for name in files:
            if name in names:
                found.setdefault(name, []).append(os.path.join(parent, name))
    return found


def stored(home):
    with open(os.path.join(home, "data", "Quorvane", "preferences.json"), encoding="utf-8") as f:
        return json.load(f)["values"]


class JourneyTest(unittest.TestCase):
    failed_step = None
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.began = time.monotonic()
        cls.t = qv_e2e.texts("en")
        cls.de = qv_e2e.texts("de")
        cls.lan, cls.homes = qv_e2e.lan_of_two("qvjourney", "10.87.0", cls.addClassCleanup)
        cls.shared = os.path.join(cls.homes[0], SHARED)
        for name in BATCH_FILES:
            write(os.path.join(cls.shared, BATCH, name), os.urandom(4096 + 97 * len(name)))
        for name in (SAVED, RENAMED[0], DELETED):
            write(os.path.join(cls.shared, name), ("the text of %s\n" % name).encode())
        write(os.path.join(cls.shared, EXISTING), b"A's old notes\n")
        write(os.path.join(cls.homes[1], EXISTING), b"B's new notes\n")
        write(os.path.join(cls.homes[1], LARGE), os.urandom(LARGE_BYTES))
        cls.incoming_seen = None

    @classmethod
    def tearDownClass(cls):
        print("journey: %.1f s" % (time.monotonic() - cls.began), file=sys.stderr)

    def setUp(self):
        if JourneyTest.failed_step:
            self.skipTest("step %s failed" % JourneyTest.failed_step)

    def run(self, result=None):
        failures = len(result.failures) + len(result.errors) if result else 0
        outcome = super().run(result)
        if result is not None and len(result.failures) + len(result.errors) > failures:
            JourneyTest.failed_step = self._testMethodName
            # What each program showed when the step failed, beside the step's own shots.
            for side in ("a", "b"):
                program = getattr(JourneyTest, side, None)
                try:
                    if program is not None and program.running():
                        program.screenshot("journey-failed-%s-%s" % (self._testMethodName, side))
                except (qv_e2e.E2EError, OSError, ValueError):
                    pass
        return outcome

    # ---- helpers ----

    @classmethod
    def start(cls, i, name, **extra):
        program = Program(name.lower(), netns=cls.lan.host(i), home=cls.homes[i],
                          first_run=True, hostname=name, env=dict({"LANGUAGE": "en"},
                                                                  **extra.pop("env", {})),
                          **extra)
        cls.addClassCleanup(program.close)
        return program

    def entry_menu(self, name, action):
        """Runs one action of an entry's menu in B's browser."""
        b, t = JourneyTest.b, self.t
        more = t["browser.moreActionsOf"].replace("{name}", name)
        b.press("push button", more, within=[step("list item", name)])
        b.press("menu item", action, within=[qv_e2e.query("popup menu", focused=True)])

    def answer_dialog(self, program, title, button, field=None, text=None):
        dialog = step("dialog", title)
        if field is not None:
            program.type_text(text, name=field, within=[dialog])
        program.press("push button", button, within=[dialog])
        program.gone("dialog", title)

    def transfer(self, done, what):
        """Waits for a transfer of B's to be `done`; B's log says why when it never is."""
        qv_e2e.wait_for(done, TRANSFER_LIMIT, lambda: what + "\n" + JourneyTest.b.log())

    def close_browser(self):
        b, t = JourneyTest.b, self.t
        b.press("push button", t["common.close"])
        question = t["browser.closeBrowserTitle"]
        if b.find_all("dialog", question):
            self.answer_dialog(b, question, t["common.confirm"])
        b.find("page tab", t["browser.browse"], selected=True)

    def slow_link(self, on):
        """Slows B's link down (or lifts it), so that a large upload lasts a few seconds."""
        command = ["ip", "netns", "exec", self.lan.host(1), "tc", "qdisc",
                   "replace" if on else "del", "dev", "eth0", "root"]
        if on:
            command += ["tbf", "rate", SLOW_LINK, "burst", "64kb", "latency", "400ms"]
        subprocess.run(command, check=True)

    # ---- the steps ----

    def test_1_a_first_start_shares_a_folder_and_lands_home(self):
        t = self.t
        a = JourneyTest.a = self.start(0, A_NAME, env={"QV_E2E_OWN_GEOMETRY": "1"})
        a.spawn("openbox")
        a.started()
        self.assertTrue(start_trayer(a), "no tray host")
        a.find("heading", t["common.startUsingApp"])
        a.screenshot("journey-1-a-welcome")
        for _ in range(2):
            a.press("push button", t["common.next"])
            time.sleep(TURN)
        a.press("push button", t["common.getStarted"])
        a.press("push button", t["settings.addFolder"])
        a.choose_folder(self.shared, t["common.select"])
        a.find("push button", SHARED)
        a.screenshot("journey-1-a-share-folder")
        a.press("push button", t["common.confirm"])
        a.find("page tab", t["browser.browse"], selected=True)
        a.gone("push button", t["common.getStarted"])
        a.screenshot("journey-1-a-home")
        values = stored(self.homes[0])
        self.assertEqual(values.get("welcome_completed"), {"bool": True})
        self.assertIn(self.shared, json.dumps(values))

    def test_2_b_closes_its_welcome_lists_a_and_pairs(self):
        t, a = self.t, JourneyTest.a
        b = JourneyTest.b = self.start(1, B_NAME, size=B_SIZE)
        b.started()
        b.find("heading", t["common.startUsingApp"])
        b.press("push button", t["common.close"])
        b.find("page tab", t["browser.browse"], selected=True)
        b.gone("heading", t["common.startUsingApp"])
        self.assertEqual(stored(self.homes[1]).get("welcome_completed"), {"bool": True})

        b.find(name=A_NAME + " *", limit=DISCOVERY_LIMIT)
        b.screenshot("journey-2-b-lists-a")
        qv_e2e.pair(a, b, A_NAME, B_NAME, t, PAIRING_LIMIT)
        a.gone("dialog", t["devices.pairWithThisDevice"])
        a.screenshot("journey-2-a-paired")

    def test_3_b_downloads_saves_uploads_and_changes_a_folder(self):
        t, a, b = self.t, JourneyTest.a, JourneyTest.b
        b.press(name=A_NAME)
        # A's only shared folder opens at once.
        b.find("list item", BATCH, limit=PAIRING_LIMIT)
        b.screenshot("journey-3-b-browses-a")

        # A folder of 50 files: every copy on B holds the bytes of A's file.
        self.entry_menu(BATCH, t["transfers.download"])
        wanted = {n: sha256_of(os.path.join(self.shared, BATCH, n)) for n in BATCH_FILES}

        def all_copied():
            found = files_named(self.homes[1], set(BATCH_FILES))
            return all(any(sha256_of(p) == digest for p in found.get(n, []))
                       for n, digest in wanted.items())
        self.transfer(all_copied, "the folder's 50 files")
        b.find("push button", t["browser.moreActionsOf"].replace("{name}", BATCH),
               within=[step("list item", BATCH)],
               limit=TRANSFER_LIMIT)

        # Saved through the save dialog, to a place of the user's choosing.
        target = os.path.join(self.homes[1], "Saved", SAVED)
        os.makedirs(os.path.dirname(target))
        self.entry_menu(SAVED, t["common.save"])
        b.answer_file_dialog(target, "Save")
        self.transfer(lambda: os.path.exists(target) and
                      sha256_of(target) == sha256_of(os.path.join(self.shared, SAVED)),
                      "the saved copy")

        self.entry_menu(RENAMED[0], t["browser.rename"])
        self.answer_dialog(b, t["browser.rename"], t["common.confirm"],
                           field=t["browser.newName"], text=RENAMED[1])
        b.find("list item", RENAMED[1])
        b.gone("list item", RENAMED[0])
        self.assertEqual(sorted(n for n in RENAMED if os.path.exists(os.path.join(self.shared, n))),
                         [RENAMED[1]])

        b.press("push button", t["browser.newFolder"])
        self.answer_dialog(b, t["browser.newFolder"], t["common.confirm"],
                           field=t["browser.folderName"], text=NEW_FOLDER)
        b.find("list item", NEW_FOLDER)
        self.assertTrue(os.path.isdir(os.path.join(self.shared, NEW_FOLDER)))

        # A's host uses its trash: the question says so, and the file lands there.
        self.entry_menu(DELETED, t["common.delete"])
        self.answer_dialog(b, t["browser.moveToTrashTitle"], t["common.confirm"])
        b.gone("list item", DELETED)
        self.assertFalse(os.path.exists(os.path.join(self.shared, DELETED)))
        trashed = os.path.join(self.homes[0], "data", "Trash", "files", DELETED)
        self.assertTrue(os.path.exists(trashed), "not in A's trash")
        b.screenshot("journey-3-b-after-changes")

        if UPLOAD_PANEL:
            self.upload(a, b)

    def upload(self, a, b):
        """B uploads two files, one of which A's folder already holds: Replace. A watches its
        Recent tab meanwhile; what it showed is judged in the next step."""
        t = self.t
        tab(a, t, t["transfers.recents"])
        self.slow_link(True)
        try:
            b.press("push button", t["transfers.upload"])
            b.answer_file_dialog('"%s" "%s"' % (EXISTING, LARGE), "Open")
            self.answer_dialog(b, t["browser.overwriteFileTitle"], t["transfers.replace"])
            # B's card among the chips: the one that counts the files being received.
            receiving = t["transfers.receivingFiles"].split("{")[0].strip()
            cards = []

            def card_shown():
                try:
                    found = a.find_all(name=B_NAME, within=[step("panel", t["transfers.recents"])])
                except qv_e2e.E2EError:
                    return False  # a node went away while the tree was read
                cards.extend(c for c in found if c["description"].startswith(receiving))
                return bool(cards)
            if wait_until(card_shown, TRANSFER_LIMIT):
                a.screenshot("journey-4-a-incoming-upload")
                JourneyTest.incoming_seen = cards[0]
            else:
                JourneyTest.incoming_seen = qv_e2e.E2EError("no card of %s receiving" % B_NAME)
            b.screenshot("journey-3-b-uploading")
            uploaded = os.path.join(self.shared, LARGE)
            large = sha256_of(os.path.join(self.homes[1], LARGE))
            self.transfer(lambda: os.path.exists(uploaded) and sha256_of(uploaded) == large,
                          "the large upload")
        finally:
            self.slow_link(False)
        with open(os.path.join(self.shared, EXISTING), "rb") as f:
            self.assertEqual(f.read(), b"B's new notes\n")
        self.assertEqual([n for n in os.listdir(self.shared) if n.startswith("notes")],
                         [EXISTING], "Replace kept both")
        # The panel says it is done and closes back to the browser, which lists the new file.
        b.press("push button", t["common.done"], limit=TRANSFER_LIMIT)
        b.find("list item", LARGE, limit=PAIRING_LIMIT)

    def test_4_recent_tabs_show_the_transfers_and_location_opens_the_browser(self):
        t, a, b = self.t, JourneyTest.a, JourneyTest.b
        changes = [RENAMED[1], NEW_FOLDER, DELETED]
        if UPLOAD_PANEL:
            seen = JourneyTest.incoming_seen
            self.assertIsNotNone(seen, "no upload ran")
            self.assertNotIsInstance(seen, Exception, "A's incoming card: %s" % seen)
            changes += [LARGE, EXISTING]

        tab(a, t, t["transfers.recents"])
        history = step("list", t["transfers.history"])
        for name in changes:
            a.find("list item", name, within=[history])
        a.screenshot("journey-4-a-recent")

        self.close_browser()
        tab(b, t, t["transfers.recents"])
        # One row a downloaded file; the newest lie on top.
        b.find("list item", SAVED, within=[history])
        shown = [row["name"] for row in b.find_all("list item", within=[history])
                 if row["name"] in BATCH_FILES]
        self.assertTrue(shown, "no row of the folder's files")
        b.screenshot("journey-4-b-recent")
        b.press("list item", shown[0], within=[history])
        sheet = step("dialog", shown[0])
        b.find(name=A_NAME, within=[sheet])
        # A is a Windows computer: its folders are written with backslashes.
        b.press("list item", SHARED + "\\" + BATCH, within=[sheet])
        # The browser of A, in the folder that holds the file.
        b.find("push button", BATCH, limit=PAIRING_LIMIT)
        b.find("list item", BATCH_FILES[0])
        b.screenshot("journey-4-b-location")
        self.close_browser()

    def test_5_a_in_german_every_text_and_the_tray_menu(self):
        t, de, a = self.t, self.de, JourneyTest.a
        tab(a, t, t["settings.title"])
        # The rows lie below the window's fold; a reader reaches them all the same.
        for row in (t["settings.language"], de["common.languageName"]):
            a.request("press", path=[], query=qv_e2e.query(None, None, starts=row, showing=False),
                      limit=qv_e2e.FIND_LIMIT)
        a.find("page tab", de["settings.title"], within=[step("page tab list",
                                                               de["common.navigationBar"])])
        a.screenshot("journey-5-a-german")
        # Names of devices and files are the users' own.
        names = " ".join([A_NAME, B_NAME, SHARED, BATCH, LARGE, EXISTING, RENAMED[1], NEW_FOLDER,
                          DELETED, SAVED, "Quorvane"] + BATCH_FILES)
        shown = [text for text in a.texts() if text["showing"]]
        self.assertEqual(english_left(shown, "de", allowed=re.findall(r"[A-Za-z]+", names)), [])

        click_icon(a, tray_icons(a)[0], 3)
        menu = [step("popup menu")]
        a.find("menu item", de["common.showApp"], within=menu)
        a.find("menu item", de["common.quit"], within=menu)
        a.screenshot("journey-5-a-tray-menu")
        a.key("Escape")
        a.gone("popup menu")

    def test_6_a_goes_to_the_tray_comes_back_and_quits_b_drops_it(self):
        de, a, b = self.de, JourneyTest.a, JourneyTest.b
        b.find(name=A_NAME)
        close_window(a)
        self.assertTrue(wait_until(lambda: not visible_windows(a)), a.log())
        time.sleep(1)
        self.assertTrue(a.running(), "closing with a tray host ended the program")
        icons = tray_icons(a)
        self.assertEqual(len(icons), 1, "icons shown: %s" % icons)
        click_icon(a, icons[0], 1)
        self.assertTrue(wait_until(lambda: visible_windows(a), SETTLE), a.log())
        a.find("page tab", de["settings.title"])

        click_icon(a, tray_icons(a)[0], 3)
        a.press("menu item", de["common.quit"], within=[step("popup menu")])
        self.assertEqual(a.wait_exit(5), 0, a.log())
        b.gone(name=A_NAME, limit=EXIT_NOTICE)
        b.screenshot("journey-6-b-without-a")
        self.assertEqual(b.stop(), 0, b.log())


if __name__ == "__main__":
    unittest.main(verbosity=2)
