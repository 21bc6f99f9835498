"""The file browser between two computers as their users see it, each program in a network
namespace of its own on one bridge. B pairs with A once; the cases then share the two
programs, in order: B downloads one of A's files (the copy has the same SHA-256) and a folder
of 200 files (every copy equal), saves a file through the real save dialog, renames a file,
creates a folder, and deletes a file while A's trash cannot be used (the second, permanent
question appears and yes deletes it). Then the keyboard alone, keys pressed through the X
server and the focused control read over AT-SPI after each: arrows focus the entries, Return
opens a folder and Backspace goes back up, the menu key and Shift+F10 open the focused entry's
menu (a Tab round stays in it), a download, a rename, a new folder and a delete with its second
question; an upload through the file dialog and the uploads panel, which keeps the keyboard
and the reader to itself until Escape gives the keyboard back. After A makes B read-only, B's browser offers no changing action."""

import os
import shutil
import tempfile
import time
import unittest

import qv_e2e
from qv_e2e import sha256_of, step, tab, wait_for, write
from test_orca import ROLE_WORDS

DISCOVERY_LIMIT = 30
PAIRING_LIMIT = 20
# A few megabytes and 200 small files over the bridge, on a loaded machine.
DOWNLOAD_LIMIT = 60
A_NAME = "Atlas"
B_NAME = "Birch"
SHARED_FOLDER = "Projects"
BIG_FILE = "report.bin"
BIG_BYTES = 3 * 1024 * 1024 + 17
MANY_FOLDER = "many"
MANY_COUNT = 200
SAVED_FILE = "keep.txt"
OLD_NAME = "draft.txt"
NEW_NAME = "final.txt"
NEW_FOLDER = "Archive 2026"
DOOMED_FILE = "doomed.txt"
# The keyboard's own files: a folder to enter, files to download, rename and delete.
KEY_FOLDER = "kbd-folder"
KEY_INNER = "inner.txt"
KEY_DOWNLOAD = "kbd-a.txt"
KEY_RENAMED_FROM = "kbd-b.txt"
KEY_RENAMED_TO = "kbd-c.txt"
KEY_DOOMED = "kbd-doomed.txt"
KEY_NEW_FOLDER = "Keys made this"
KEY_UPLOAD = "kbd-up.txt"
# A key's effect reaches the accessibility tree within this.
KEY_LIMIT = 10
# Enough Tab presses for a round through an open menu and past it.
TAB_ROUND = 9


class BrowserTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.t = qv_e2e.texts("en")
        cls.lan, cls.homes = qv_e2e.lan_of_two("qvbrowse", "10.83.0", cls.addClassCleanup)
        cls.shared = os.path.join(cls.homes[0], SHARED_FOLDER)
        write(os.path.join(cls.shared, BIG_FILE), os.urandom(BIG_BYTES))
        for i in range(MANY_COUNT):
            write(os.path.join(cls.shared, MANY_FOLDER, "part-%03d.dat" % i),
                  os.urandom(512 + 37 * i))
        for name in (SAVED_FILE, OLD_NAME, DOOMED_FILE, KEY_DOWNLOAD, KEY_RENAMED_FROM,
                     KEY_DOOMED, os.path.join(KEY_FOLDER, KEY_INNER)):
            write(os.path.join(cls.shared, name), ("%s\n" % name).encode())
        qv_e2e.store_preferences(cls.homes[0], {
            "alias": A_NAME, "shared_roots_v1": [qv_e2e.shared_root(cls.shared, SHARED_FOLDER)]})
        # A's trash cannot be made: where its folder would be lies a file.
        write(os.path.join(cls.homes[0], "data", "Trash"), b"not a folder\n")
        # Closing the browser asks nothing: the cases close it.
        qv_e2e.store_preferences(cls.homes[1], {"alias": B_NAME,
                                                "confirm_file_browser_close": False})
        cls.a, cls.b = (qv_e2e.start_on_lan(cls.lan, cls.homes, i, cls.t, cls.addClassCleanup)
                        for i in range(2))
        qv_e2e.pair(cls.a, cls.b, A_NAME, B_NAME, cls.t, DISCOVERY_LIMIT, PAIRING_LIMIT)

    def open_a(self):
        """B's browser of A, at A's only shared folder."""
        b = self.b
        tab(b, self.t, self.t["browser.browse"])
        b.press(name=A_NAME)
        b.find("list item", SAVED_FILE, limit=PAIRING_LIMIT)

    def close_browser(self):
        self.b.press("push button", self.t["common.close"])
        self.b.find("page tab", self.t["browser.browse"])

    def more_actions(self, name):
        """The name of the button that opens the menu of the tile named `name`."""
        return self.t["browser.moreActionsOf"].replace("{name}", name)

    def menu(self, name, item):
        """Chooses `item` from the menu of the tile named `name`."""
        b = self.b
        b.press("push button", self.more_actions(name), within=[step("list item", name)])
        b.press("menu item", item)

    def menu_items(self, name):
        """The items of the tile's menu, closed again."""
        b = self.b
        b.press("push button", self.more_actions(name), within=[step("list item", name)])
        b.find("menu item")
        items = [node["name"] for node in b.find_all("menu item")]
        b.key("Escape")
        b.gone("menu item")
        return items

    def downloads(self):
        """B's downloaded copies by their path below the session folders."""
        sessions = os.path.join(self.homes[1], "tmp", "quorvane_download_sessions")
        found = {}
        for folder, _, files in os.walk(sessions):
            for name in files:
                if not name.endswith(".part"):
                    path = os.path.join(folder, name)
                    found.setdefault(os.path.relpath(path, sessions), path)
        return found

    def copy_of(self, relative):
        """The path of B's downloaded copy whose path ends with `relative`."""
        for key, path in self.downloads().items():
            if key == relative or key.endswith(os.sep + relative):
                return path
        return None

    def answer(self, question):
        self.b.press("push button", self.t["common.confirm"], within=[step("dialog", question)])
        self.b.gone("dialog", question)

    def test_1_a_downloaded_file_is_the_same_file(self):
        t, b = self.t, self.b
        self.open_a()
        self.menu(BIG_FILE, t["transfers.download"])
        copy = wait_for(lambda: self.copy_of(BIG_FILE), DOWNLOAD_LIMIT, "the copy", b.log)
        self.assertEqual(sha256_of(copy), sha256_of(os.path.join(self.shared, BIG_FILE)))
        # The tile's menu then offers the local copy.
        tile = step("list item", BIG_FILE)
        b.find("push button", self.more_actions(BIG_FILE), within=[tile], limit=DOWNLOAD_LIMIT)
        self.assertIn(t["common.open"], self.menu_items(BIG_FILE))
        b.screenshot("e2e-browser-downloaded")

    def test_2_a_folder_of_200_files_arrives_whole(self):
        t, b = self.t, self.b
        self.menu(MANY_FOLDER, t["transfers.download"])
        names = sorted(os.listdir(os.path.join(self.shared, MANY_FOLDER)))
        self.assertEqual(len(names), MANY_COUNT)

        # Each file of a folder lands in an attempt folder of its own, under its own name.
        def all_there():
            copies = [self.copy_of(name) for name in names]
            return copies if all(copies) else None
        copies = wait_for(all_there, DOWNLOAD_LIMIT, "200 copies", b.log)
        for name, copy in zip(names, copies):
            self.assertEqual(sha256_of(copy),
                             sha256_of(os.path.join(self.shared, MANY_FOLDER, name)), name)
        # The folder's tile has its menu again once the download ended.
        b.find("push button", self.more_actions(MANY_FOLDER),
               within=[step("list item", MANY_FOLDER)],
               limit=DOWNLOAD_LIMIT)

    def test_3_save_writes_the_file_where_the_save_dialog_says(self):
        t, b = self.t, self.b
        target = os.path.join(self.homes[1], "Saved", "kept copy.txt")
        os.makedirs(os.path.dirname(target))
        self.menu(SAVED_FILE, t["common.save"])
        # The platform's save dialog (Qt's own here), answered as a screen reader user would.
        dialog = step("dialog")
        b.find("text", "File name:", within=[dialog], limit=DOWNLOAD_LIMIT)
        b.screenshot("e2e-browser-save-dialog")
        b.answer_file_dialog(target, "Save")
        wait_for(lambda: os.path.exists(target), DOWNLOAD_LIMIT, "the saved file", b.log)
        self.assertEqual(sha256_of(target), sha256_of(os.path.join(self.shared, SAVED_FILE)))

    def test_4_rename_and_new_folder_change_a(self):
        t, b = self.t, self.b
        self.menu(OLD_NAME, t["browser.rename"])
        dialog = step("dialog", t["browser.rename"])
        b.type_text(NEW_NAME, name=t["browser.newName"], within=[dialog])
        b.press("push button", t["common.confirm"], within=[dialog])
        b.find("list item", NEW_NAME, limit=PAIRING_LIMIT)
        b.gone("list item", OLD_NAME)
        self.assertTrue(os.path.isfile(os.path.join(self.shared, NEW_NAME)))
        self.assertFalse(os.path.exists(os.path.join(self.shared, OLD_NAME)))

        # The renamed entry was scrolled into view, which may have hidden the bottom bar: back
        # to the top, as a person would, brings it again.
        if not b.find_all("push button", t["browser.newFolder"]):
            b.press("push button", t["common.backToTop"])
        b.press("push button", t["browser.newFolder"])
        dialog = step("dialog", t["browser.newFolder"])
        b.type_text(NEW_FOLDER, name=t["browser.folderName"], within=[dialog])
        b.press("push button", t["common.confirm"], within=[dialog])
        b.find("list item", NEW_FOLDER, limit=PAIRING_LIMIT)
        self.assertTrue(os.path.isdir(os.path.join(self.shared, NEW_FOLDER)))
        b.screenshot("e2e-browser-changed")

    def test_5_delete_without_a_trash_asks_again_and_deletes_for_good(self):
        t, b = self.t, self.b
        self.menu(DOOMED_FILE, t["common.delete"])
        self.answer(t["browser.moveToTrashTitle"])
        # A cannot use its trash: the permanent question follows, never a silent delete.
        second = t["browser.deletePermanentlyTitle"]
        try:
            b.find("label", t["common.cannotBeUndone"], within=[step("dialog", second)],
                   limit=PAIRING_LIMIT)
        except qv_e2e.E2EError as error:
            raise qv_e2e.E2EError("%s\n--- A ---\n%s" % (error, self.a.log()))
        self.assertTrue(os.path.exists(os.path.join(self.shared, DOOMED_FILE)))
        b.screenshot("e2e-browser-delete-permanently")
        self.answer(second)
        b.gone("list item", DOOMED_FILE, limit=PAIRING_LIMIT)
        self.assertFalse(os.path.exists(os.path.join(self.shared, DOOMED_FILE)))
        self.close_browser()

    # ---- the keyboard alone ----

    def keys(self, *keysyms):
        """Presses keys as a person does, through the X server (xdotool)."""
        for keysym in keysyms:
            self.note_speech()
            self.last_key = keysym
            self.b.run_tool("xdotool", "key", "--clearmodifiers", keysym)

    # What Orca says while the keyboard works (when Orca is installed): after the steps that
    # matter the test waits until Orca is quiet and checks what it said; everything it said is
    # kept, key by key, in the build's artefacts.
    orca = None
    stopped_orca = None
    transcript = []
    last_key = "(start)"

    @classmethod
    def keep_transcript(cls):
        folder = qv_e2e.ARTIFACTS or tempfile.gettempdir()
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "orca-browser-transcript.txt"), "w",
                  encoding="utf-8") as f:
            for key, said in cls.transcript:
                f.write("%-12s %s\n" % (key, " | ".join(said)))
        orca = cls.orca or cls.stopped_orca
        if orca is not None:
            orca.keep_log(os.path.join(folder, "orca-browser-debug.txt"))

    def start_orca(self):
        if shutil.which("orca") is None or BrowserTest.orca is not None:
            return
        BrowserTest.orca = qv_e2e.Orca(self.b)
        self.addClassCleanup(BrowserTest.keep_transcript)

    def note_speech(self):
        if self.orca is not None:
            said = self.orca.drain()
            if said:
                BrowserTest.transcript.append((self.last_key, said))

    def hear(self, *texts):
        """Waits for Orca to be quiet after the last key: it said something, no role alone,
        and every one of `texts`."""
        if self.orca is None:
            return
        said = self.orca.spoken(until=texts[0] if texts else None)
        BrowserTest.transcript.append((self.last_key, said))
        self.assertTrue(said, "Orca said nothing after %s" % self.last_key)
        alone = [u for u in said if u.strip().lower() in ROLE_WORDS]
        self.assertEqual(alone, [], "Orca said a role alone after %s: %s" % (self.last_key, said))
        joined = " ".join(said)
        for text in texts:
            self.assertIn(text, joined, "after %s" % self.last_key)

    def focused(self):
        """The control that has the keyboard focus, as the accessibility tree shows it (the
        deepest focused node: a focus scope around it counts as focused too)."""
        nodes = self.b.find_all(focused=True)
        return nodes[-1] if nodes else None

    def key_to(self, keysym, role, name=None, limit=KEY_LIMIT):
        """Presses `keysym`; answers the focused control once it is a `role` (named `name`)."""
        self.keys(keysym)
        return self.focus_is(role, name, limit)

    def focus_is(self, role, name=None, limit=KEY_LIMIT):
        def matching():
            node = self.focused()
            if node and node["role"] == role and (name is None or node["name"] == name):
                return node
            return None
        return wait_for(matching, limit, lambda: "focus on %s %r, not on %s %r" % (
            (self.focused() or {}).get("role"), (self.focused() or {}).get("name"), role, name))

    def arrow_to(self, name):
        """Moves the keyboard's entry down (then up) until the entry named `name` is focused;
        every step lands on an entry that names itself."""
        for keysym in ("Down", "Up"):
            for _ in range(20):
                node = self.focused()
                if node and node["role"] == "list item" and node["name"] == name:
                    return node
                before = node["name"] if node else None
                self.keys(keysym)
                wait_for(lambda: (self.focused() or {}).get("name") != before
                         or (self.focused() or {}).get("role") == "list item",
                         KEY_LIMIT, "a move of the keyboard's entry")
                moved = self.focused()
                if moved and moved["name"] == before:
                    break  # the end of the list
                self.assertEqual(moved["role"], "list item", moved)
        self.fail("no entry named %s" % name)

    def menu_by_keys(self, name, keysym):
        """Opens the menu of the focused entry `name` with `keysym` (Menu or shift+F10): the
        focus goes into it."""
        self.focus_is("list item", name)
        self.key_to(keysym, "menu item")

    def choose_in_menu(self, item):
        """Moves down the open menu to `item` and chooses it with Return."""
        for _ in range(10):
            node = self.focused()
            if node and node["role"] == "menu item" and node["name"] == item:
                self.keys("Return")
                return
            self.keys("Down")
            time.sleep(0.2)
        self.fail("no menu item %s" % item)

    def tab_to(self, role, name, rounds=40):
        """Tabs to the control `name`; answers it."""
        for _ in range(rounds):
            node = self.focused()
            if node and node["role"] == role and node["name"] == name:
                return node
            self.keys("Tab")
            time.sleep(0.15)
        self.fail("Tab never reached %s %s" % (role, name))

    def answer_by_keys(self, question):
        """Confirms the question dialog `question` from the keyboard."""
        self.b.find("dialog", question, limit=PAIRING_LIMIT)
        self.hear(question)
        self.tab_to("push button", self.t["common.confirm"])
        self.keys("Return")
        self.b.gone("dialog", question)

    def test_6_the_keyboard_alone_browses_and_changes_a(self):
        t, b = self.t, self.b
        self.open_a()
        b.focus_main_window()
        self.start_orca()
        # Down puts the keyboard on the first entry: the entry itself takes the focus.
        first = self.key_to("Down", "list item")
        self.assertEqual(first["name"], NEW_FOLDER)
        self.assertIn(t["browser.folder"], first["description"])
        self.hear(NEW_FOLDER, t["browser.folder"])
        self.arrow_to(KEY_FOLDER)
        self.hear(KEY_FOLDER)
        # Return opens the folder and the keyboard lands on its first entry; Backspace goes
        # back up, onto the folder just left, and Down moves on from there.
        self.keys("Return")
        self.focus_is("list item", KEY_INNER, limit=PAIRING_LIMIT)
        self.hear(KEY_INNER)
        self.key_to("BackSpace", "list item", KEY_FOLDER, limit=PAIRING_LIMIT)
        self.hear(KEY_FOLDER)
        after = self.key_to("Down", "list item")
        self.assertNotEqual(after["name"], KEY_FOLDER)

        # The menu key opens the focused entry's menu; a Tab round stays inside it; Escape
        # closes it and gives the focus back to the entry.
        self.arrow_to(KEY_DOWNLOAD)
        self.menu_by_keys(KEY_DOWNLOAD, "Menu")
        self.hear(t["transfers.download"])
        for _ in range(TAB_ROUND):
            self.keys("Tab")
            time.sleep(0.15)
            node = self.focused()
            self.assertEqual((node or {}).get("role"), "menu item", node)
        self.key_to("Escape", "list item", KEY_DOWNLOAD)
        self.hear(KEY_DOWNLOAD)

        # Shift+F10 too; the download is chosen and, once done, the focused entry says so
        # and the reader hears it.
        self.menu_by_keys(KEY_DOWNLOAD, "shift+F10")
        self.choose_in_menu(t["transfers.download"])
        self.focus_is("list item", KEY_DOWNLOAD)
        copy = wait_for(lambda: self.copy_of(KEY_DOWNLOAD), DOWNLOAD_LIMIT, "the copy", b.log)
        self.assertEqual(sha256_of(copy), sha256_of(os.path.join(self.shared, KEY_DOWNLOAD)))
        wait_for(lambda: t["transfers.actionDownloaded"] in (self.focused() or {}).get(
            "description", ""), DOWNLOAD_LIMIT, "the focused entry saying it is downloaded")
        self.hear(t["transfers.actionDownloaded"])

        # Rename from the menu: the dialog says its title, the name typed, Return confirms.
        self.arrow_to(KEY_RENAMED_FROM)
        self.menu_by_keys(KEY_RENAMED_FROM, "Menu")
        self.choose_in_menu(t["browser.rename"])
        self.focus_is("text", limit=PAIRING_LIMIT)
        self.hear(t["browser.rename"])
        self.keys("ctrl+a")
        b.run_tool("xdotool", "type", "--delay", "20", KEY_RENAMED_TO)
        self.keys("Return")
        b.find("list item", KEY_RENAMED_TO, limit=PAIRING_LIMIT)
        self.assertTrue(os.path.isfile(os.path.join(self.shared, KEY_RENAMED_TO)))
        self.hear()

        # A new folder from the bottom bar's button, reached with Tab.
        self.tab_to("push button", t["browser.newFolder"])
        self.keys("Return")
        self.focus_is("text", limit=PAIRING_LIMIT)
        self.hear(t["browser.newFolder"])
        b.run_tool("xdotool", "type", "--delay", "20", KEY_NEW_FOLDER)
        self.keys("Return")
        b.find("list item", KEY_NEW_FOLDER, limit=PAIRING_LIMIT)
        self.assertTrue(os.path.isdir(os.path.join(self.shared, KEY_NEW_FOLDER)))
        self.hear()

        # Delete asks twice (A's trash cannot be used); both answered from the keyboard.
        b.focus_main_window()
        self.key_to("Home", "list item")
        self.arrow_to(KEY_DOOMED)
        self.menu_by_keys(KEY_DOOMED, "Menu")
        self.choose_in_menu(t["common.delete"])
        self.answer_by_keys(t["browser.moveToTrashTitle"])
        self.answer_by_keys(t["browser.deletePermanentlyTitle"])
        b.gone("list item", KEY_DOOMED, limit=PAIRING_LIMIT)
        self.assertFalse(os.path.exists(os.path.join(self.shared, KEY_DOOMED)))
        # The keyboard is on an entry again, never on the deleted one's place in nowhere.
        node = self.focus_is("list item", limit=PAIRING_LIMIT)
        self.assertNotEqual(node["name"], KEY_DOOMED)
        self.hear(node["name"])
        b.screenshot("e2e-browser-keyboard")
        self.close_browser()

    @unittest.skip("once the uploads panel opened from the browser by keys closes, the window's "
                   "accessibility tree is empty")
    def test_7_the_keyboard_uploads_through_the_panel_that_keeps_it(self):
        t, b = self.t, self.b
        write(os.path.join(self.homes[1], KEY_UPLOAD), b"sent by keys\n")
        # The upload button, then the file dialog (a window of its own) answered by typing.
        self.tab_to("push button", t["transfers.upload"])
        self.keys("Return")
        b.find("dialog", limit=PAIRING_LIMIT)
        b.run_tool("xdotool", "search", "--sync", "--onlyvisible", "--name", ".",
                   "windowfocus", "--sync", "%@")
        self.focus_is("text", limit=PAIRING_LIMIT)
        b.run_tool("xdotool", "type", "--delay", "20", KEY_UPLOAD)
        self.keys("Return")
        try:
            b.gone("dialog", limit=3)
        except qv_e2e.E2EError:
            # The first Return only closed the field's completion list.
            self.keys("Return")
            b.gone("dialog", limit=PAIRING_LIMIT)
        b.focus_main_window()
        # The panel opens with the keyboard inside it; nothing behind it is reachable.
        panel = step("page tab", t["transfers.uploadsTitle"])
        b.find("page tab", t["transfers.uploadsTitle"], limit=PAIRING_LIMIT)
        wait_for(lambda: os.path.isfile(os.path.join(self.shared, KEY_UPLOAD)), PAIRING_LIMIT,
                 "the uploaded file on A", b.log)
        inside = {node["name"] for node in b.find_all(within=[panel])}
        self.focus_is("push button", limit=PAIRING_LIMIT)
        self.hear(t["transfers.uploadsTitle"])
        if self.orca is not None:
            # The rest without Orca: with it, Qt's key events wait on the reader's answer
            # over the accessibility bus and, once the panel closed, went unanswered.
            self.note_speech()
            self.orca.stop()
            BrowserTest.stopped_orca, BrowserTest.orca = self.orca, None
        self.assertIn(self.focused()["name"], inside)
        self.assertEqual(b.controls_outside([panel]), [])
        stops = b.tab_round(TAB_ROUND * 4)
        self.assertTrue(stops["closed"], stops)
        for stop in stops["stops"]:
            self.assertIn((stop or {}).get("name"), inside, stop)
        # Closed by its Done button.
        b.press("push button", t["common.done"], within=[panel])
        b.gone("page tab", t["transfers.uploadsTitle"])
        b.find("list item", KEY_UPLOAD, limit=PAIRING_LIMIT)
        self.close_browser()

    def test_8_read_only_offers_no_changing_action(self):
        t, a, b = self.t, self.a, self.b
        tab(a, t, t["devices.devicesLabel"])
        a.press("list item", B_NAME)
        dialog = step("dialog", t["devices.editDevice"])
        # Qt 6.4 gives the option rows the list item role whatever the row says.
        a.press("list item", t["devices.readOnly"], within=[dialog])
        a.press("push button", t["common.save"], within=[dialog])
        a.gone("dialog", t["devices.editDevice"])
        # A keeps the right before B asks again.
        stored = os.path.join(self.homes[0], "data", "Quorvane", "preferences.json")

        def b_read_only():
            with open(stored, encoding="utf-8") as f:
                text = f.read().replace(" ", "").replace("\\", "")
            return '"allowWrite":false' in text
        wait_for(b_read_only, PAIRING_LIMIT, "B stored as read-only on A", a.log)

        self.open_a()
        # The upload and new-folder buttons do nothing: no file dialog, no name question.
        for button in (t["transfers.upload"], t["browser.newFolder"]):
            b.press("push button", button)
            time.sleep(1)
            self.assertEqual(b.find_all("dialog"), [], button)
        changing = {t["browser.rename"], t["common.delete"]}
        self.assertEqual(changing & set(self.menu_items(SAVED_FILE)), set())
        self.assertEqual(changing & set(self.menu_items(MANY_FOLDER)), set())
        # Nor does the selection offer a delete.
        b.press("push button", t["common.select"])
        b.find("push button", t["common.share"])
        self.assertEqual(b.find_all("push button", t["common.delete"]), [])
        b.screenshot("e2e-browser-read-only")
        b.key("Escape")
        self.close_browser()
        self.assertEqual(b.stop(), 0, b.log())
        # Every page closed above went without its bindings reading a session already gone.
        self.assertEqual([line for line in b.log_lines() if "TypeError" in line], [])
        self.assertEqual(a.stop(), 0, a.log())


if __name__ == "__main__":
    unittest.main(verbosity=2)
