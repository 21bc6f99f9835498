"""Screenshots of the real program, kept as test artefacts (QV_ARTIFACTS) to be looked at:
the home page wide and light, narrow and dark with its drawer, the about page, an error snack
bar, and the home page in Arabic and in Japanese; one start per look (language, width,
theme) from the welcome to Recent; and the focus ring of each kind of control, measured from
its pixels. The accent dialog has its own shots (qv_theme_accent_dialog_screenshots)."""

import json
import os
import socket
import tempfile
import time
import unittest

import focus_ring
import qv_e2e
from qv_e2e import Program, step
from test_uploads import THIS_DEVICE, UPLOAD_LIMIT, pick_files

WIDE = "1024x700"
NARROW = "420x780"
# The port the server takes by default; held by the test to make the start fail.
SERVER_PORT = 41288
# A page turn of the welcome takes 700 ms.
TURN = 1.0
# A tooltip shows this long after what calls it.
TIP_DELAY = 1.0
# Pictures of the welcome's completion, this far apart: the page's 350 ms and the welcome's
# 500 ms fade.
BUSY_SHOTS = 3
BUSY_SHOT_GAP = 0.15


class ScreenshotTest(unittest.TestCase):
    def start(self, language, size, theme_mode="light"):
        home = tempfile.mkdtemp(prefix="qv-shot-%s." % language)
        qv_e2e.store_preferences(home, {"theme_mode": theme_mode})
        program = Program(language, size=size, home=home, env={"LANGUAGE": language})
        self.addCleanup(program.close)
        program.started()
        return program

    def test_wide_light_home_and_about(self):
        t = qv_e2e.texts("en")
        program = self.start("en", WIDE)
        panel = step("page tab list", t["common.navigationBar"])
        program.find("page tab", t["browser.browse"], within=[panel], selected=True)
        program.screenshot("home-wide-light")
        program.press("page tab", t["common.about"], within=[panel])
        program.find("label", t["common.versionLabel"].replace("{appVersion}", qv_e2e.VERSION))
        program.screenshot("about-wide-light")
        self.assertEqual(program.stop(), 0)

    def test_narrow_dark_home_drawer_and_about(self):
        t = qv_e2e.texts("en")
        program = self.start("en", NARROW, theme_mode="dark")
        program.find("page tab", t["browser.browse"],
                     within=[step("page tab list", t["common.navigationBar"])])
        program.screenshot("home-narrow-dark")
        program.press("push button", t["common.menu"])
        drawer = step("page tab list", t["common.menu"])
        program.find("page tab", t["common.about"], within=[drawer])
        program.screenshot("drawer-narrow-dark")
        program.press("page tab", t["common.about"], within=[drawer])
        program.find("push button", t["common.back"])
        program.screenshot("about-narrow-dark")
        self.assertEqual(program.stop(), 0)

    def test_error_snack_bar(self):
        t = qv_e2e.texts("en")
        holder = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.addCleanup(holder.close)
        holder.bind(("0.0.0.0", SERVER_PORT))
        holder.listen()
        program = self.start("en", WIDE)
        program.find("alert")
        program.find("push button", t["common.close"], within=[step("alert")])
        program.screenshot("error-snackbar-wide-light")
        # The restart destination asks first, in a sheet named by its heading.
        panel = step("page tab list", t["common.navigationBar"])
        program.press("page tab", t["network.restartServer"], within=[panel])
        program.find("dialog", t["network.serverFailure"])
        program.find("push button", t["network.restartServer"],
                     within=[step("dialog", t["network.serverFailure"])])
        program.screenshot("restart-question-wide-light")
        self.assertEqual(program.stop(), 0)

    def shoot_home(self, language, size, theme_mode):
        layout = "wide" if size == WIDE else "narrow"
        t = qv_e2e.texts(language)
        program = self.start(language, size, theme_mode)
        program.find("page tab", t["browser.browse"], selected=True)
        program.screenshot("home-%s-%s-%s" % (layout, theme_mode, language))
        if size == NARROW:
            # The drawer comes from the reading side.
            program.press("push button", t["common.menu"])
            program.find("page tab", t["common.about"],
                         within=[step("page tab list", t["common.menu"])])
            program.screenshot("drawer-%s-%s-%s" % (layout, theme_mode, language))
        self.assertEqual(program.stop(), 0)

    def test_home_in_arabic(self):
        self.shoot_home("ar", WIDE, "light")
        self.shoot_home("ar", NARROW, "dark")

    def test_home_in_japanese(self):
        self.shoot_home("ja", NARROW, "light")
        self.shoot_home("ja", WIDE, "dark")


# The history the Recent shots show: the kinds of row it has, with files of several types.
RECENT = [
    ("download", "incoming", "holiday photo.jpg", "image/jpeg", 2450000, False),
    ("upload", "outgoing", "quarterly report.pdf", "application/pdf", 830000, False),
    ("download", "incoming", "Music", None, None, True),
    ("rename", "local", "notes.txt", "text/plain", 1200, False),
    ("delete", "outgoing", "old draft.docx", None, 54000, False),
    ("download", "incoming", "song.mp3", "audio/mpeg", 5100000, False),
]


def recent_history():
    texts = []
    for i, (action, direction, name, mime, size, folder) in enumerate(RECENT):
        entry = {"id": "shot-%d" % i, "action": action, "direction": direction,
                 "timestamp": "2026-12-%02dT09:%02d:00.000Z" % (17 - i, 10 + i), "count": 1,
                 "peerAlias": "Atlas", "peerDeviceType": "linux", "rootId": "root-a",
                 "rootDisplayName": "Projects", "relativePath": "2024/" + name,
                 "fileName": name, "isFolder": folder, "peerFingerprint": "ab" * 32,
                 "mimeType": mime, "sizeBytes": size, "localPath": None,
                 "oldRelativePath": "2024/todo.txt" if action == "rename" else None}
        texts.append(json.dumps({"version": 1, "entry": entry}, separators=(",", ":")))
    return texts


class LooksTest(unittest.TestCase):
    """One start of the program per look (language, width, theme), from the first start on:
    the welcome's cards and its share-folder page, the licences and one licence's text, the
    uploads panel over this computer's own folder (its rows, an uploaded item's menu, its
    grid) and the Recent tab's rows."""

    def look(self, language, size, theme_mode):
        tag = "%s-%s-%s" % ("wide" if size == WIDE else "narrow", theme_mode, language)
        t = qv_e2e.texts(language)
        home = tempfile.mkdtemp(prefix="qv-look-%s." % tag)
        mine = os.path.join(home, "Mine")
        os.makedirs(mine)
        files = ["photo 1.jpg", "report.pdf", "notes.txt", "archive.zip"]
        for i, file in enumerate(files):
            qv_e2e.write(os.path.join(home, file), os.urandom(20000 * (i + 1)))
        qv_e2e.store_preferences(home, {
            "theme_mode": theme_mode, "welcome_completed": False,
            "confirm_file_browser_close": False, "history": recent_history()})
        program = Program(language, size=size, home=home, env={"LANGUAGE": language})
        self.addCleanup(program.close)
        program.started()

        # The welcome: its first card, its last with the label "Get started".
        program.find("heading", t["common.startUsingApp"])
        time.sleep(0.5)
        program.screenshot("look-welcome-1-" + tag)
        program.press("push button", t["common.next"])
        time.sleep(TURN)
        program.press("push button", t["common.next"])
        program.find("push button", t["common.getStarted"])
        time.sleep(TURN)
        program.screenshot("look-welcome-3-" + tag)

        # The share-folder page opens with no tooltip over it, then with a folder shared.
        program.press("push button", t["common.getStarted"])
        program.find("heading", "Quorvane")
        time.sleep(TIP_DELAY)
        program.gone("tool tip")
        program.screenshot("look-share-folder-" + tag)
        program.press("push button", t["settings.addFolder"])
        # The dialog's texts are Qt's own, translated: its field is its only text field.
        program.choose_folder(mine, t["common.select"], field=None)
        program.find("push button", "Mine")
        program.screenshot("look-share-folder-with-one-" + tag)
        # The page goes and the welcome, busy with its completion (a spinner in place of its
        # button's label), fades out: pictures taken on the way, not waiting for it to end.
        program.press("push button", t["common.confirm"])
        for i in range(BUSY_SHOTS):
            program.screenshot("look-welcome-busy-%d-%s" % (i + 1, tag), settled=False)
            time.sleep(BUSY_SHOT_GAP)
        program.find("page tab", t["browser.browse"], selected=True)

        # The licences: the list, then Boost's text; Back returns to the list.
        if size == NARROW:
            program.press("push button", t["common.menu"])
            program.press("page tab", t["common.about"],
                          within=[step("page tab list", t["common.menu"])])
        else:
            qv_e2e.tab(program, t, t["common.about"])
        program.press("push button", t["common.licenses"])
        program.find(name="OpenSSL")
        program.screenshot("look-licences-" + tag)
        program.press(name="Boost")
        program.find(name=t["common.back"])
        program.screenshot("look-licence-text-" + tag)
        program.press("push button", t["common.back"])
        program.find(name="OpenSSL")
        program.key("Escape")
        program.gone(name="OpenSSL")
        if size == NARROW:
            program.key("Escape")
        qv_e2e.tab(program, t, t["browser.browse"])

        # The uploads panel over this computer's folder: its rows once every file is stored,
        # an uploaded item's menu, and the grid.
        program.press(name=t["devices.deviceTypes"][THIS_DEVICE])
        program.press("push button", t["transfers.upload"], limit=UPLOAD_LIMIT)
        pick_files(program, files)
        panel = step("page tab", t["transfers.uploadsTitle"])
        program.find("push button", t["common.done"], within=[panel], limit=UPLOAD_LIMIT)
        program.screenshot("look-uploads-list-" + tag)
        self.assertEqual(sorted(os.listdir(mine)), sorted(files))
        program.press("push button", t["transfers.moreActions"],
                      within=[panel, step("list item", files[0])])
        program.find("menu item", t["common.delete"])
        program.screenshot("look-uploaded-item-menu-" + tag)
        program.key("Escape")
        program.gone("menu item", t["common.delete"])
        program.press("push button", t["browser.gridView"], within=[panel])
        program.find("push button", t["browser.listView"], within=[panel])
        program.screenshot("look-uploads-grid-" + tag)
        # The grid is a shared setting: back to the list for the browser.
        program.press("push button", t["browser.listView"], within=[panel])
        program.press("push button", t["common.done"], within=[panel])
        program.gone("push button", t["common.done"])
        program.press("push button", t["common.close"])

        # The Recent tab's rows, each with its file's type badge.
        qv_e2e.tab(program, t, t["transfers.recents"])
        program.find("list item", RECENT[0][2])
        program.screenshot("look-recent-" + tag)
        # A row's menu: its entries with their icons, delete in the error colour.
        program.press("push button", t["common.menu"], within=[step("list item", RECENT[0][2])])
        program.find("menu item", t["common.delete"])
        program.screenshot("look-recent-row-menu-" + tag)
        program.key("Escape")
        program.gone("menu item", t["common.delete"])
        self.assertEqual(program.stop(), 0, program.log())

    def test_english_wide_light(self):
        self.look("en", WIDE, "light")

    def test_english_narrow_dark(self):
        self.look("en", NARROW, "dark")

    def test_arabic_wide_dark(self):
        self.look("ar", WIDE, "dark")

    def test_arabic_narrow_light(self):
        self.look("ar", NARROW, "light")

    def test_japanese_narrow_light(self):
        self.look("ja", NARROW, "light")

    def test_japanese_wide_dark(self):
        self.look("ja", WIDE, "dark")


class FocusRingTest(unittest.TestCase):
    """The focus ring of each kind of control, light and dark: shot with the focus on the
    control before it and then on the control, reached by keys; the pixels that changed are
    its ring, and their contrast against what lay there before must be at least 3:1 along
    at least the control's longest side (see focus_ring.py). The measurements are kept with
    the screenshots (focus-ring-<theme>.json)."""

    def measure(self, program, kind, role, name, within=(), away="shift+Tab", back="Tab",
                focus=True):
        """Focuses the control (unless it has the focus), moves the focus away and back with
        keys (so that it is drawn as keyboard focus) and measures the ring."""
        shot = "focus-%s-%s" % (kind.replace(" ", "-"), self.theme_mode)
        if focus:
            program.focus(role, name, within=within, showing=False)
        other = program.press_key(away)
        before = program.screenshot(shot + "-before")
        me = program.press_key(back, role, name)
        after = program.screenshot(shot)
        result = focus_ring.measure(before, after, me["box"],
                                    other["box"] if other and other["box"] != me["box"] else None)
        result["kind"] = kind
        self.results.append(result)

    def rings(self, theme_mode):
        self.theme_mode, self.results = theme_mode, []
        t = qv_e2e.texts("en")
        home = tempfile.mkdtemp(prefix="qv-focus-%s." % theme_mode)
        mine = os.path.join(home, "Mine")
        os.makedirs(mine)
        qv_e2e.store_preferences(home, {"theme_mode": theme_mode, "history": recent_history(),
                                        "shared_roots_v1": [qv_e2e.shared_root(mine, "Mine")]})
        program = Program("en", size=WIDE, home=home)
        self.addCleanup(program.close)
        program.started()
        program.take_keyboard()
        panel = step("page tab list", t["common.navigationBar"])

        self.measure(program, "tab", "page tab", t["browser.browse"], [panel], "Down", "Up")
        self.measure(program, "icon button", "push button", t["common.refresh"])
        self.measure(program, "list entry", None, t["devices.deviceTypes"][THIS_DEVICE])
        # The device filter's menu: its entries are check boxes.
        program.focus("push button", t["devices.filterDevices"])
        program.press_key("Return")
        entry = program.press_key("Down")
        self.measure(program, "menu item", entry["role"], entry["name"], away="Down", back="Up",
                     focus=False)
        program.press_key("Escape")

        # A history row, and in selection its check box.
        qv_e2e.tab(program, t, t["transfers.recents"])
        self.measure(program, "history row", "list item", RECENT[0][2])
        program.press("push button", t["common.select"])
        # (Drawn as a check box; Qt 6.4 keeps the button's own role for readers.)
        self.measure(program, "check box", "push button", RECENT[0][2])
        program.press("push button", t["common.cancel"])
        program.gone("push button", RECENT[0][2])

        qv_e2e.tab(program, t, t["common.about"])
        self.measure(program, "button", "push button", t["common.licenses"])

        qv_e2e.tab(program, t, t["settings.title"])
        self.measure(program, "switch row", "check box", t["settings.openFilesWithOneClick"])
        # Arrows would choose another mode: the group is left and entered with Tab, at its
        # chosen mode.
        chosen = t["settings.themeLight"] if theme_mode == "light" else t["settings.themeDark"]
        self.measure(program, "radio", "radio button", chosen)
        value_row = program.find("push button", t["transfers.numberOfSavedItems"] + ", 200",
                                 showing=False)["name"]
        self.measure(program, "value row", "push button", value_row)
        # Its dialog: a text field and the dialog's buttons.
        program.press("push button", value_row)
        dialog = step("dialog", program.find("dialog")["name"])
        field = program.find("text", within=[dialog])
        self.measure(program, "text field", "text", field["name"], [dialog])
        buttons = program.find_all("push button", within=[dialog])
        self.measure(program, "dialog button", "push button", buttons[0]["name"], [dialog])
        # The confirming one is filled: the ring lies on the fill's edge.
        self.measure(program, "filled button", "push button", buttons[-1]["name"], [dialog])
        program.press_key("Escape")
        program.gone("dialog")
        self.assertEqual(program.stop(), 0, program.log())

        folder = qv_e2e.ARTIFACTS or tempfile.gettempdir()
        with open(os.path.join(folder, "focus-ring-%s.json" % theme_mode), "w") as f:
            json.dump(self.results, f, indent=1)
        weak = [r for r in self.results
                if r["ratio"] < focus_ring.ENOUGH or r["strong"] < r["needed"]]
        self.assertEqual(weak, [], json.dumps(self.results, indent=1))

    def test_light(self):
        self.rings("light")

    def test_dark(self):
        self.rings("dark")


if __name__ == "__main__":
    unittest.main(verbosity=2)
