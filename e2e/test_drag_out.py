"""Dragging files out of the browser onto another program's window, with a real pointer
(xdotool) on a real X display, as a user drags a file onto a file manager. The target is a
small GTK window (drop_target.py) that reads each dropped file at the drop.

B browses its own shared folder first: a file of this device is offered at its place while
its shared folder's access is held, and the access goes back when the drag ends, or after
the bound (shortened for the run) when the pointer never lets go; a grid cell drags as a
row does. Then B pairs with A and, in the grid, drags A's 200 MB file, not downloaded yet: the target gets a path whose content has the
source's SHA-256, never a partial file. With three of A's files selected, the dragged one
comes first. Taps and long presses still select after the drags.
"""

import hashlib
import json
import os
import time
import unittest

import qv_e2e
from qv_e2e import Program, shared_root

SIZE = "1024x700"
A_NAME = "Atlas"
B_NAME = "Birch"
REMOTE_FOLDER = "Media"
LOCAL_FOLDER = "Mine"
BIG_NAME = "big.bin"
BIG_BYTES = 200 * 1024 * 1024
SELECTED = ["a-first.txt", "b-second.txt", "c-third.txt"]
LOCAL_NAME = "local note.txt"
# The drag access bound of the run: short, but far longer than a drag that ends by itself.
BOUND_MS = 4000
PAIRING_LIMIT = 30
DRAG_LIMIT = 60
# The target's window, over the right part of B's window where no tile is aimed at.
TARGET = (700, 380, 300, 300)
LONG_PRESS_SECONDS = 1.2
THIS_DEVICE = 6  # the device type's place in the list of type names


class DragOutTest(unittest.TestCase):
    def setUp(self):
        self.t = qv_e2e.texts("en")
        self.lan, homes = qv_e2e.lan_of_two("qvdrag", "10.81.0", self.addCleanup)
        self.root = os.path.dirname(homes[0])
        remote = os.path.join(homes[0], REMOTE_FOLDER)
        os.makedirs(remote)
        self.big = os.path.join(remote, BIG_NAME)
        with open(self.big, "wb") as f:
            for _ in range(BIG_BYTES // (8 << 20)):
                f.write(os.urandom(8 << 20))
        self.big_sha = qv_e2e.sha256_of(self.big)
        for name in SELECTED:
            qv_e2e.write(os.path.join(remote, name), "the text of %s\n" % name)
        self.local = os.path.join(homes[1], LOCAL_FOLDER)
        qv_e2e.write(os.path.join(self.local, LOCAL_NAME), "a note of this device\n")
        qv_e2e.store_preferences(homes[0], {
            "alias": A_NAME,
            "shared_roots_v1": [shared_root(remote, REMOTE_FOLDER, "root-a")]})
        qv_e2e.store_preferences(homes[1], {
            "alias": B_NAME, "confirm_file_browser_close": False,
            "shared_roots_v1": [shared_root(self.local, LOCAL_FOLDER, "root-b")]})
        self.a = Program("a", size=SIZE, netns=self.lan.host(0), home=homes[0])
        self.addCleanup(self.a.close)
        self.b = Program("b", size=SIZE, netns=self.lan.host(1), home=homes[1],
                         env={"QV_DRAG_ACCESS_BOUND_MS": str(BOUND_MS)})
        self.addCleanup(self.b.close)
        self.report = os.path.join(self.root, "drops.jsonl")

    # ---- the pointer and the target ----

    def wait(self, condition, limit, what):
        return qv_e2e.wait_for(condition, limit,
                               lambda: "%s\n--- B's log ---\n%s" % (what, self.b.log()))

    def xdotool(self, *args):
        done = self.b.run_tool("xdotool", *[str(a) for a in args])
        self.assertEqual(done["code"], 0, done["err"])

    def start_target(self):
        x, y, width, height = TARGET
        self.b.spawn(qv_e2e.PYTHON, os.path.join(qv_e2e.HERE, "drop_target.py"),
                     str(x), str(y), str(width), str(height), self.report)
        self.wait(lambda: os.path.exists(self.report + ".ready"), 10, "the drop target")

    def drops(self):
        if not os.path.exists(self.report):
            return []
        with open(self.report, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def tile_point(self, name):
        """A point on the tile away from its menu button, in a row or a grid cell."""
        box = self.b.extents("list item", name)
        return box["x"] + 60, box["y"] + box["height"] // 2

    def log_count(self, text):
        return sum(1 for line in self.b.log_lines() if text in line)

    def press_and_pull(self, name):
        """Presses on the tile and pulls it sideways past the drag distance, button held."""
        x, y = self.tile_point(name)
        self.xdotool("mousemove", x, y, "mousedown", "1")
        for dx in (4, 12, 24, 40):
            self.xdotool("mousemove", x + dx, y)
            time.sleep(0.05)

    def drop_on_target(self, release=True):
        """Moves over the target (the drag has started) and lets go there."""
        x, y, width, height = TARGET
        for fraction in (0.2, 0.4, 0.5):
            self.xdotool("mousemove", int(x + width * fraction), int(y + height * fraction))
            time.sleep(0.15)
        if release:
            self.xdotool("mouseup", "1")

    def drag_to_target(self, name, shot=None):
        """A whole drag of the tile onto the target: the drop the target reported."""
        drops, started = len(self.drops()), self.log_count("Started a drag")
        self.press_and_pull(name)
        if shot:
            self.b.screenshot(shot)
        self.wait(lambda: self.log_count("Started a drag") > started, DRAG_LIMIT,
                 "the drag of %s to start" % name)
        self.drop_on_target()
        self.wait(lambda: len(self.drops()) > drops, 10, "the drop of " + name)
        return self.drops()[-1]

    def tap(self, name):
        x, y = self.tile_point(name)
        self.xdotool("mousemove", x, y, "click", "1")

    def long_press(self, name):
        x, y = self.tile_point(name)
        self.xdotool("mousemove", x, y, "mousedown", "1")
        time.sleep(LONG_PRESS_SECONDS)
        self.xdotool("mouseup", "1")

    def release_of(self, what):
        """Waits until B holds nothing open in its shared folder."""
        self.wait(lambda: not self.held_in(self.local), 5, what)

    def held_in(self, folder):
        """B's descriptors open on the folder or inside it."""
        folder = os.path.realpath(folder)
        pid = self.b.pid()
        held = []
        for fd in os.listdir("/proc/%d/fd" % pid):
            try:
                target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
            except OSError:
                continue
            if target == folder or target.startswith(folder + "/"):
                held.append(target)
        return held

    def assert_whole(self, drop, names, digests):
        self.assertEqual([os.path.basename(u["path"]) for u in drop["uris"]], names, drop)
        for uri, digest in zip(drop["uris"], digests):
            self.assertTrue(uri["regular"], uri)
            self.assertFalse(uri["path"].endswith(".part"), uri)
            self.assertEqual(uri["sha256"], digest, uri)
        self.assertIn("application/x-quorvane-own-drag", drop["targets"])
        self.assertEqual(drop["actions"], drop["copy"], "copy is the only action offered")

    # ---- the run ----

    def test_dragged_files_reach_the_target_whole_and_local_access_goes_back(self):
        a, b = self.a, self.b
        a.started()
        b.started()
        b.find("page tab", self.t["browser.browse"], selected=True)
        self.start_target()

        # This device: the file at its place, its folder held while the drag runs.
        b.press(name=self.t["devices.deviceTypes"][THIS_DEVICE])
        b.find("list item", LOCAL_NAME)
        # The folder's listing may still hold it for a moment.
        self.release_of("the listing to let the folder go")
        started = self.log_count("Started a drag")
        self.press_and_pull(LOCAL_NAME)
        self.wait(lambda: self.log_count("Started a drag") > started, DRAG_LIMIT, "the local drag")
        self.assertTrue(self.held_in(self.local), "the access is held during the drag")
        self.drop_on_target()
        self.wait(lambda: self.drops(), 10, "the local drop")
        local_sha = qv_e2e.sha256_of(os.path.join(self.local, LOCAL_NAME))
        drop = self.drops()[-1]
        self.assert_whole(drop, [LOCAL_NAME], [local_sha])
        self.assertEqual(drop["uris"][0]["path"], os.path.realpath(
            os.path.join(self.local, LOCAL_NAME)))
        self.release_of("the access to go back after the drop")

        # The pointer never lets go: the bound gives the access back, with a warning.
        forced = self.log_count("the drag's end was not reported")
        started = self.log_count("Started a drag")
        self.press_and_pull(LOCAL_NAME)
        self.wait(lambda: self.log_count("Started a drag") > started, DRAG_LIMIT, "the held drag")
        self.assertTrue(self.held_in(self.local))
        self.drop_on_target(release=False)
        self.wait(lambda: self.log_count("the drag's end was not reported") > forced,
                 BOUND_MS / 1000 + 10, "the bound")
        self.release_of("the access to go back at the bound")
        drops = len(self.drops())
        self.xdotool("mouseup", "1")
        self.wait(lambda: len(self.drops()) > drops, 10, "the late drop")
        b.screenshot("drag_out_local_done")

        # The grid's cells are dragged from their cards; the grid stays for A's files.
        b.press("push button", self.t["browser.gridView"])
        b.find("push button", self.t["browser.listView"])
        drop = self.drag_to_target(LOCAL_NAME)
        self.assert_whole(drop, [LOCAL_NAME], [local_sha])
        self.release_of("the access to go back after the drop")
        b.press("push button", self.t["common.close"])

        # A's files: pairing first.
        b.find("page tab", self.t["browser.browse"], selected=True)
        qv_e2e.pair(a, b, A_NAME, B_NAME, self.t, PAIRING_LIMIT)
        b.press(name=A_NAME)
        b.find("list item", BIG_NAME, limit=PAIRING_LIMIT)

        # 200 MB not downloaded yet: the drag waits for the whole copy.
        drop = self.drag_to_target(BIG_NAME, shot="drag_out_remote_downloading")
        self.assert_whole(drop, [BIG_NAME], [self.big_sha])
        self.assertNotEqual(os.path.realpath(drop["uris"][0]["path"]), os.path.realpath(self.big))
        b.screenshot("drag_out_remote_done")

        # Three selected: the dragged one first, then the others in the list's order.
        self.long_press(SELECTED[0])
        b.find("list item", SELECTED[0], selected=True)
        self.tap(SELECTED[1])
        b.find("list item", SELECTED[1], selected=True)
        self.tap(SELECTED[2])
        b.find("list item", SELECTED[2], selected=True)
        drop = self.drag_to_target(SELECTED[2])
        texts = ["the text of %s\n" % name for name in SELECTED]
        order = [SELECTED[2], SELECTED[0], SELECTED[1]]
        self.assert_whole(drop, order, [hashlib.sha256(texts[SELECTED.index(n)].encode())
                                        .hexdigest() for n in order])
        # A tap after the drags still toggles the selection.
        self.tap(SELECTED[0])
        b.find("list item", SELECTED[0], selected=False)
        b.screenshot("drag_out_selection")
        self.assertEqual(self.log_count("Started a drag"), 5, b.log())
        self.assertEqual(b.stop(), 0, b.log())
        self.assertEqual(a.stop(), 0, a.log())


if __name__ == "__main__":
    unittest.main(verbosity=2)
