"""Uploads between two computers as their users see them, each program in a network namespace
of its own on one bridge. B pairs with A once; the cases then share the two programs, in
order: B uploads three files into A's folder where one of the names exists and answers
Replace; uploading that name again it answers Keep both; a file that A has no room for fails,
and retry-all sends it again once there is room; a large upload that A cancels from its
Recent tab ends canceled on B, and nothing of it stays on A. The files on A match B's byte for
byte. A's shared folder is a small file system of its own (tmpfs), so that its room can be
taken away and given back while A runs."""

import os
import subprocess
import tempfile
import time
import unittest

import qv_e2e
from qv_e2e import Program, shared_root, step, write

DISCOVERY_LIMIT = 30
PAIRING_LIMIT = 20
UPLOAD_LIMIT = 30
SIZE = qv_e2e.TWO_SIZE
A_NAME = "Atlas"
B_NAME = "Birch"
SHARED_FOLDER = "Inbox"
EXISTING = "two.txt"
THREE = ["one.txt", EXISTING, "three.txt"]
# More than A's folder holds at first; it fits once the folder has grown.
ROOMY = "roomy.bin"
ROOMY_BYTES = 6 << 20
SMALL_ROOM = "4m"
LARGE_ROOM = "160m"
# Sent slowly (the link is throttled for it), so that A sees it arrive and cancels it.
LARGE = "large.bin"
LARGE_BYTES = 64 << 20
THROTTLE = "24mbit"
THIS_DEVICE = 6  # the device type's place in the list of type names


def pick_files(program, names):
    """Answers the file dialog as a screen reader user would: the names, quoted, typed into
    its file name field (the dialog shows the home folder, where the files are), then Enter.
    The dialog's texts are Qt's own, translated: the field is found as the dialog's only text
    field."""
    title = program.find("dialog")["name"]
    dialog = step("dialog", title)
    typed = names[0] if len(names) == 1 else " ".join('"%s"' % name for name in names)
    program.type_text(typed, within=[dialog])
    program.key("Return")
    try:
        program.gone("dialog", title, limit=3)
    except qv_e2e.E2EError:
        # The first Enter only closed the field's completion list.
        program.key("Return")
        program.gone("dialog", title)
    program.focus_main_window()


class UploadsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.t = qv_e2e.texts("en")
        # The folder's file system is mounted for this test's programs only.
        qv_e2e.private_mounts()
        cls.lan, cls.homes = qv_e2e.lan_of_two("qvupload", "10.82.0", cls.addClassCleanup)
        cls.inbox = os.path.join(cls.homes[0], SHARED_FOLDER)
        os.makedirs(cls.inbox)
        qv_e2e.run(["mount", "-t", "tmpfs", "-o", "size=" + SMALL_ROOM, "tmpfs", cls.inbox])
        cls.addClassCleanup(subprocess.run, ["umount", "-l", cls.inbox])
        write(os.path.join(cls.inbox, EXISTING), b"A's own two\n")
        for name in THREE:
            write(os.path.join(cls.homes[1], name), ("B's %s\n" % name).encode())
        write(os.path.join(cls.homes[1], ROOMY), os.urandom(ROOMY_BYTES))
        write(os.path.join(cls.homes[1], LARGE), os.urandom(LARGE_BYTES))
        qv_e2e.store_preferences(cls.homes[0], {
            "alias": A_NAME, "shared_roots_v1": [shared_root(cls.inbox, SHARED_FOLDER)]})
        qv_e2e.store_preferences(cls.homes[1], {"alias": B_NAME,
                                                "confirm_file_browser_close": False})
        cls.a, cls.b = (qv_e2e.start_on_lan(cls.lan, cls.homes, i, cls.t, cls.addClassCleanup)
                        for i in range(2))
        qv_e2e.pair(cls.a, cls.b, A_NAME, B_NAME, cls.t, DISCOVERY_LIMIT)
        cls.open_a()

    @classmethod
    def open_a(cls):
        # A's only shared folder opens at once.
        cls.b.press(name=A_NAME)
        cls.b.find("list item", EXISTING, limit=PAIRING_LIMIT)

    # ---- helpers ----

    def panel(self):
        return step("page tab", self.t["transfers.uploadsTitle"])

    def upload(self, names):
        self.b.press("push button", self.t["transfers.upload"])
        pick_files(self.b, names)
        # The panel opens; a question over it (a name that exists) hides it from the tree.
        title = self.t["transfers.uploadsTitle"]
        qv_e2e.wait_for(lambda: self.b.find_all("page tab", title) or self.b.find_all("dialog"),
                        UPLOAD_LIMIT, "the uploads panel or its question")

    def row(self, name, text, limit=UPLOAD_LIMIT):
        """Waits until the panel's row of `name` says `text` in its subtitle."""
        def says():
            rows = self.b.find_all("list item", name, within=[self.panel()])
            return any(text in row.get("description", "") for row in rows)
        return qv_e2e.wait_for(says, limit, lambda: "%s to say %s\n%s\n%s"
                        % (name, text, self.b.tree_text(), self.b.log()))

    def close_panel(self, label):
        self.b.press("push button", label, within=[self.panel()], limit=UPLOAD_LIMIT)
        self.b.gone("page tab", self.t["transfers.uploadsTitle"])

    def on_a(self):
        return sorted(os.listdir(self.inbox))

    def same_as_b(self, name, on_a=None):
        return qv_e2e.sha256_of(os.path.join(self.inbox, on_a or name)) == qv_e2e.sha256_of(
            os.path.join(self.homes[1], name))

    # ---- cases, in order ----

    def test_1_three_files_where_one_exists_replace(self):
        t, b = self.t, self.b
        self.upload(THREE)
        question = step("dialog", t["browser.overwriteFileTitle"])
        b.find("label", EXISTING, within=[question], limit=UPLOAD_LIMIT)
        b.screenshot("e2e-uploads-conflict")
        b.press("push button", t["transfers.replace"], within=[question])
        for name in THREE:
            self.row(name, t["transfers.uploaded"])
        b.find("push button", t["common.done"], within=[self.panel()])
        b.screenshot("e2e-uploads-panel-wide-light")
        self.assertEqual(self.on_a(), sorted(THREE))
        for name in THREE:
            self.assertTrue(self.same_as_b(name), name)
        self.close_panel(t["common.done"])
        # The browser lists the folder again with the uploaded files.
        b.find("list item", THREE[0], limit=PAIRING_LIMIT)

    def test_2_the_existing_name_again_keep_both(self):
        t, b = self.t, self.b
        self.upload([EXISTING])
        question = step("dialog", t["browser.overwriteFileTitle"])
        b.press("push button", t["transfers.keepBoth"], within=[question], limit=UPLOAD_LIMIT)
        # The row shows the name the file was stored under.
        self.close_panel(t["common.done"])
        added = [name for name in self.on_a() if name not in THREE]
        self.assertEqual(len(added), 1, self.on_a())
        self.assertTrue(self.same_as_b(EXISTING, added[0]))
        self.assertTrue(self.same_as_b(EXISTING))

    def test_3_a_file_without_room_fails_and_retry_all_sends_it(self):
        t, b = self.t, self.b
        self.upload([ROOMY])
        self.row(ROOMY, t["transfers.failed"])
        b.find("push button", t["common.close"], within=[self.panel()])
        b.screenshot("e2e-uploads-failed")
        self.assertNotIn(ROOMY, self.on_a())
        # The folder grows (the file system's own size: A's mount sees it too).
        qv_e2e.run(["mount", "-o", "remount,size=" + LARGE_ROOM, self.inbox])
        b.press("push button", t["transfers.retryFailed"], within=[self.panel()])
        self.row(ROOMY, t["transfers.uploaded"])
        self.assertTrue(self.same_as_b(ROOMY))
        self.close_panel(t["common.done"])

    def test_4_a_cancels_a_large_upload_from_its_recent_tab(self):
        t, a, b = self.t, self.a, self.b
        before = self.on_a()
        throttle = ["ip", "netns", "exec", self.lan.host(1), "tc", "qdisc"]
        qv_e2e.run(throttle + ["add", "dev", "eth0", "root", "tbf", "rate", THROTTLE,
                               "burst", "64kb", "latency", "200ms"])
        self.addCleanup(subprocess.run, throttle + ["del", "dev", "eth0", "root"])
        self.upload([LARGE])
        self.row(LARGE, t["transfers.uploading"])
        # B's panel with its progress card, slid in, over the running row.
        b.screenshot("e2e-uploads-progress-card")
        qv_e2e.tab(a, t, t["transfers.recents"])
        # B's chip has the same name; the card is the one that tells the progress.
        def card():
            found = a.find_all("push button", B_NAME)
            return next((c for c in found if c.get("description")), None)
        shown = qv_e2e.wait_for(card, UPLOAD_LIMIT,
                                lambda: "the incoming card on A\n" + a.tree_text())
        a.screenshot("e2e-uploads-incoming-on-a")
        x, y, width, height = shown["box"]
        a.run_tool("xdotool", "mousemove", str(x + width // 2), str(y + height // 2), "click", "1")
        question = t["transfers.cancelUploadFromTitle"].replace("{name}", "\u2068%s\u2069" % B_NAME)
        a.press("push button", t["common.confirm"], within=[step("dialog", question)])
        qv_e2e.wait_for(lambda: card() is None, UPLOAD_LIMIT, "the incoming card to go")
        self.row(LARGE, t["transfers.canceled"])
        b.find("push button", t["common.close"], within=[self.panel()])
        b.screenshot("e2e-uploads-canceled-by-a")
        # Neither the file nor a temporary piece of it stays on A.
        qv_e2e.wait_for(lambda: self.on_a() == before, UPLOAD_LIMIT,
                 "A's folder to hold only what it held: %s" % self.on_a())
        self.close_panel(t["common.close"])
        self.assertEqual(b.stop(), 0, b.log())
        self.assertEqual(a.stop(), 0, a.log())


class UploadDropTest(unittest.TestCase):
    """Files dragged from another program's window (drag_source.py) with a real pointer: onto
    the browser page of this computer's folder, which opens the panel with the files (a folder
    among them left out), and then onto the panel, which uploads them too."""

    # The source's window, over the browser's bottom left where nothing is aimed at.
    SOURCE = (30, 470, 220, 120)
    DROP_AT = (620, 300)

    def drag(self, program, paths, shot=None):
        x, y, width, height = self.SOURCE
        ready = os.path.join(program.home, "source-%d.ready" % len(os.listdir(program.home)))
        program.spawn(qv_e2e.PYTHON, os.path.join(qv_e2e.HERE, "drag_source.py"),
                      str(x), str(y), str(width), str(height), ready, *paths)
        qv_e2e.wait_for(lambda: os.path.exists(ready), 10, "the drag source")

        def pointer(*args):
            done = program.run_tool("xdotool", *[str(a) for a in args])
            self.assertEqual(done["code"], 0, done["err"])
        pointer("mousemove", x + width // 2, y + height // 2, "mousedown", "1")
        to_x, to_y = self.DROP_AT
        for fraction in (0.1, 0.3, 0.6, 0.9, 1.0):
            pointer("mousemove", int(x + width // 2 + (to_x - x - width // 2) * fraction),
                    int(y + height // 2 + (to_y - y - height // 2) * fraction))
            time.sleep(0.15)
        if shot:
            program.screenshot(shot)
        pointer("mouseup", "1")
        qv_e2e.wait_for(lambda: os.path.exists(ready + ".got"), 10, "the drop to be read")

    def test_files_dropped_on_the_browser_and_then_on_the_panel_upload(self):
        t = qv_e2e.texts("en")
        home = tempfile.mkdtemp(prefix="qv-e2e-drop.")
        mine, outside = os.path.join(home, "Mine"), os.path.join(home, "outside")
        os.makedirs(mine)
        os.makedirs(os.path.join(outside, "a folder"))
        first = ["a.txt", "b #1 100%.txt"]
        for name in first + ["c.txt"]:
            write(os.path.join(outside, name), ("the text of %s\n" % name).encode())
        qv_e2e.store_preferences(home, {"confirm_file_browser_close": False,
                                        "shared_roots_v1": [shared_root(mine, "Mine")]})
        program = Program("drop", size=SIZE, home=home)
        self.addCleanup(program.close)
        program.started()
        program.press(name=t["devices.deviceTypes"][THIS_DEVICE])
        program.find("push button", t["transfers.upload"], limit=UPLOAD_LIMIT)

        self.drag(program, [os.path.join(outside, n) for n in ["a.txt", "a folder", first[1]]],
                  shot="e2e-uploads-drop-hint-on-browser")
        panel = step("page tab", t["transfers.uploadsTitle"])
        program.find("push button", t["common.done"], within=[panel], limit=UPLOAD_LIMIT)
        self.assertEqual(sorted(os.listdir(mine)), sorted(first))

        self.drag(program, [os.path.join(outside, "c.txt")])
        program.find("list item", "c.txt", within=[panel], limit=UPLOAD_LIMIT)
        program.find("push button", t["common.done"], within=[panel], limit=UPLOAD_LIMIT)
        program.screenshot("e2e-uploads-dropped-on-panel")
        self.assertEqual(sorted(os.listdir(mine)), sorted(first + ["c.txt"]))
        for name in first + ["c.txt"]:
            self.assertEqual(qv_e2e.sha256_of(os.path.join(mine, name)),
                             qv_e2e.sha256_of(os.path.join(outside, name)))
        program.press("push button", t["common.done"], within=[panel])
        program.gone("page tab", t["transfers.uploadsTitle"])
        program.find("list item", "c.txt", limit=UPLOAD_LIMIT)
        self.assertEqual(program.stop(), 0, program.log())


if __name__ == "__main__":
    unittest.main(verbosity=2)
