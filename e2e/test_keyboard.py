"""The program driven by the keyboard alone, as a person who cannot use a pointer does: real
key presses (xdotool) and, after each, the focused control's role, name and states read
through AT-SPI. A first start through the welcome and the share-folder page to the home page,
each destination, the Recent tab (details, clearing), every switch and value row of the
settings and of the quick options (each stored), modal layers that keep the keyboard and the
reader to themselves, the tray menu and Ctrl+Q: these cases share one program, in order.
Pairing both ways, declined and approved, between two programs on one LAN: a second class."""

import json
import os
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qv_e2e  # noqa: E402
from qv_e2e import Program, step  # noqa: E402
from test_window import click_icon, start_trayer, tray_icons, wait_until  # noqa: E402

SIZE = "1024x768"
FIND_LIMIT = 10
# A page turn of the welcome takes 700 ms.
TURN = 1.0
STORE_LIMIT = 10
EXIT_LIMIT = 10
# More stops than any screen of the program has: a longer road means a focus trap.
ROUND = 70

# The settings' switches: their text keys and the preference each one writes.
SWITCHES = [
    ("settings.openFilesWithOneClick", "open_files_with_single_click"),
    ("settings.confirmBrowserClose", "confirm_file_browser_close"),
    ("settings.allowWriteByDefault", "default_allow_write"),
    ("settings.moveDeletedToRecycleBin", "use_trash_for_deletes"),
    ("settings.showHiddenFiles", "show_hidden_files"),
    ("transfers.saveToHistory", "save_history"),
    ("devices.hideUnpairedDevices", "hide_unpaired"),
    ("devices.blockPairingRequests", "block_unpaired"),
    ("settings.autostart", "autostart"),
    ("settings.keepRunningInBackground", "close_to_tray"),
]
QUICK_OPTIONS = SWITCHES[:2] + [SWITCHES[5]]


def history_item(item_id, name, size):
    entry = {"id": item_id, "action": "download", "direction": "local",
             "timestamp": "2024-05-01T08:30:00.000Z", "count": 1, "peerAlias": "",
             "peerDeviceType": "windows", "rootId": "r1", "rootDisplayName": "Photos",
             "relativePath": name, "fileName": name, "isFolder": False,
             "peerFingerprint": None, "mimeType": None, "sizeBytes": size,
             "localPath": None, "oldRelativePath": None}
    return json.dumps({"version": 1, "entry": entry})


# The Recent tab's rows, newest first.
HISTORY = ["beach.jpg", "notes.txt"]


def stored(home):
    with open(os.path.join(home, "data", "Quorvane", "preferences.json"), encoding="utf-8") as f:
        return json.load(f)["values"]


def stored_bool(home, key):
    value = stored(home).get(key)
    return value["bool"] if value else None


class Keys:
    """Walks a program with the keyboard; shared by the keyboard run and the spoken one."""

    def __init__(self, test, program, t):
        self.test, self.p, self.t = test, program, t

    def tab_to(self, role=None, name=None, most=ROUND, back=False, **extra):
        """Tab (or Shift+Tab) until the control of `role` and `name` has the focus."""
        wanted = qv_e2e.query(role, name, **extra)
        seen = []
        for _ in range(most):
            focused = self.p.press_key("shift+Tab" if back else "Tab")
            seen.append(focused and (focused["role"], focused["name"]))
            if focused and self.fits(focused, wanted):
                return focused
        self.test.fail("no Tab stop is %s; the stops: %s" % (wanted, seen))

    @staticmethod
    def fits(node, wanted):
        return all((node.get(k) == v) if k != "starts" else node["name"].startswith(v)
                   for k, v in wanted.items())

    def round_stays_within(self, names_behind):
        """A whole Tab round comes back to where it began and never meets a control of
        `names_behind` (the layer behind)."""
        result = self.p.tab_round(ROUND)
        self.test.assertTrue(result["closed"], "the Tab round never came back: %s"
                             % [(s or {}).get("name") for s in result["stops"]])
        met = [s["name"] for s in result["stops"] if s and s["name"] in names_behind]
        self.test.assertEqual(met, [], "the Tab round reached controls behind the layer")
        for stop in result["stops"]:
            self.test.assertTrue(stop and stop["name"].strip(),
                                 "a Tab stop without a name: %s" % stop)
        return result["stops"]

    def home_tabs(self):
        t = self.t
        return [t["browser.browse"], t["transfers.recents"], t["devices.devicesLabel"],
                t["settings.title"], t["common.about"]]


class KeyboardTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.t = qv_e2e.texts("en")
        cls.home = tempfile.mkdtemp(prefix="qv-keyboard.")
        qv_e2e.store_preferences(cls.home, {
            "theme_mode": "light", "alias": "Desk", "welcome_completed": False,
            "history": [history_item("h%d" % i, name, 1536) for i, name in enumerate(HISTORY)]})
        cls.p = Program("keys", size=SIZE, home=cls.home, env={"LANGUAGE": "en"})
        cls.addClassCleanup(cls.p.close)
        cls.p.started()
        cls.p.take_keyboard()

    def setUp(self):
        self.keys = Keys(self, self.p, self.t)

    def test_1_first_start_through_the_welcome_and_the_share_folder_page(self):
        p, t, keys = self.p, self.t, self.keys
        # The keyboard starts on the welcome's button; nothing of the home page behind it is
        # reachable or shown to a reader.
        p.find("push button", t["common.next"], focused=True)
        keys.round_stays_within(set(keys.home_tabs()) | {t["common.refresh"]})
        self.assertEqual(p.find_all("page tab", t["browser.browse"]), [])
        p.find("push button", t["common.next"], focused=True)
        p.press_key("Return", "push button", t["common.next"])
        time.sleep(TURN)
        p.press_key("Return", "push button", t["common.getStarted"])
        time.sleep(TURN)
        # This computer shares nothing yet: the share-folder page, its first control focused.
        p.press_key("Return")
        p.find("heading", "Quorvane")
        focused = p.focused()
        self.assertNotEqual(focused["name"], t["common.getStarted"])
        stops = keys.round_stays_within({t["common.getStarted"], t["common.next"]})
        self.assertIn(t["settings.addFolder"], [s["name"] for s in stops])
        keys.tab_to("push button", t["common.close"])
        # Closed, the welcome completes: the keyboard lands on the home page, not on the
        # welcome's gone button.
        p.press_key("Return", "page tab", t["browser.browse"])
        p.gone("push button", t["common.getStarted"])
        self.assertTrue(stored_bool(self.home, "welcome_completed"))

    def test_2_every_destination_by_arrows_return_and_space(self):
        p, t, keys = self.p, self.t, self.keys
        panel = step("page tab list", t["common.navigationBar"])
        tabs = keys.home_tabs()
        keys.tab_to("page tab", tabs[0])
        p.screenshot("focus-tab-light")
        for i, name in enumerate(tabs[1:], start=1):
            p.press_key("Down", "page tab", name)
            p.press_key("Return" if i % 2 else "space", "page tab", name)
            p.find("page tab", name, within=[panel], selected=True)
        # A layer over the About tab, the licences: arrows move through its rows, Return
        # opens a row's texts, Escape steps back to that row and then closes the layer, the
        # keyboard back on the button that opened it.
        opener = keys.tab_to("push button", t["common.licenses"])
        page = step("dialog", t["common.licenses"])
        p.press_key("Return")
        p.find("dialog", t["common.licenses"])
        self.assertEqual(p.controls_outside([page]), [])
        self.assertEqual(p.find_all("dialog", ""), [])
        # Qt 6.4 gives a list's rows the list item role whatever the row says.
        rows = [r["name"] for r in p.find_all(
            "list item", within=[page, step("list", t["common.licenses"])])]
        self.assertGreater(len(rows), 1)
        keys.tab_to("list item", rows[0])
        p.press_key("Down", "list item", rows[1])
        # The texts shown, titled after the row; the keyboard on their first paragraph.
        p.press_key("Return", "label")
        p.find("page tab", rows[1], within=[page])
        p.press_key("Escape", "list item", rows[1])
        p.press_key("Escape", "push button", opener["name"])
        p.gone("dialog", t["common.licenses"])
        keys.tab_to("page tab", tabs[-1], back=True)
        p.press_key("Down", "page tab", tabs[0])
        p.press_key("Return", "page tab", tabs[0])
        p.find("page tab", tabs[0], within=[panel], selected=True)

    def test_3_recent_details_and_clearing_by_keys(self):
        p, t, keys = self.p, self.t, self.keys
        history = step("list", t["transfers.history"])
        # Where the destinations left the keyboard.
        p.find("page tab", t["browser.browse"], focused=True)
        p.press_key("Down", "page tab", t["transfers.recents"])
        p.press_key("Return", "page tab", t["transfers.recents"], selected=True)
        keys.tab_to("list item", HISTORY[0])
        # Arrows move between the rows, each read with its name.
        p.press_key("Down", "list item", HISTORY[1])
        p.press_key("Up", "list item", HISTORY[0])
        # Return opens the row's details: a sheet named after the file, with the keyboard
        # inside and nothing behind it shown; Escape gives the keyboard back to the row.
        sheet = step("dialog", HISTORY[0])
        p.press_key("Return")
        p.find("dialog", HISTORY[0])
        self.assertEqual(p.controls_outside([sheet]), [])
        keys.round_stays_within(set(keys.home_tabs()) | set(HISTORY))
        p.press_key("Escape", "list item", HISTORY[0])
        p.gone("dialog", HISTORY[0])
        # Clearing asks first: Cancel keeps the history, the keyboard back on the button.
        clear = keys.tab_to("push button", t["transfers.clearHistory"])
        # The question names the chosen chip's device ("Clear History for This Device?").
        asking = t["transfers.clearHistoryTitle"].rstrip("?")
        p.press_key("Return")
        question = step("dialog", p.find("dialog", starts=asking)["name"])
        self.assertEqual(p.controls_outside([question]), [])
        keys.tab_to("push button", t["common.cancel"])
        p.press_key("Return", "push button", clear["name"])
        p.gone("dialog", question["name"])
        self.assertEqual(len(stored(self.home)["history"]["stringList"]), len(HISTORY))
        p.press_key("Return")
        keys.tab_to("push button", t["common.confirm"])
        p.press_key("Return")
        p.find("label", t["transfers.noHistoryYet"])
        p.gone("list item", HISTORY[0], within=[history])
        qv_e2e.wait_for(lambda: not stored(self.home)["history"]["stringList"], STORE_LIMIT,
                        "the history stored empty")
        # The button went with the history; the keyboard is still in the window.
        self.assertIsNotNone(p.focused())

    def test_4_every_switch_and_value_row_of_the_settings(self):
        p, t, keys = self.p, self.t, self.keys
        keys.tab_to("page tab", t["settings.title"])
        p.press_key("Return", "page tab", t["settings.title"])
        for i, (key, preference) in enumerate(SWITCHES):
            row = keys.tab_to("check box", t[key])
            if i == 0:
                p.screenshot("focus-switch-light")
            after = not row["checked"]
            p.press_key("space", "check box", t[key], checked=after)
            qv_e2e.wait_for(lambda: stored_bool(self.home, preference) == after, STORE_LIMIT,
                            "%s stored as %s" % (preference, after))
        # Value rows are buttons named with their value; the dialog's field holds it too.
        row = keys.tab_to("push button", starts=t["transfers.numberOfSavedItems"], back=True)
        self.assertEqual(row["name"], t["transfers.numberOfSavedItems"] + ", 200")
        p.screenshot("focus-value-row-light")
        field = p.press_key("Return", "text")
        self.assertEqual(field.get("text"), "200")
        p.press_key("Escape", "push button", row["name"])
        # The theme: one of three, a radio group moved through with arrows.
        chosen = keys.tab_to("radio button", t["settings.themeLight"])
        self.assertTrue(chosen["checked"])
        p.press_key("Right", "radio button", t["settings.themeSystem"], checked=True)
        p.press_key("Right", "radio button", t["settings.themeDark"], checked=True)
        qv_e2e.wait_for(lambda: stored(self.home).get("theme_mode") == {"string": "dark"},
                        STORE_LIMIT, "the dark theme stored")
        time.sleep(1)
        p.screenshot("focus-radio-dark")
        keys.tab_to("push button", starts=t["settings.accentColor"])
        p.screenshot("focus-value-row-dark")
        keys.tab_to("radio button", t["settings.themeDark"], back=True)
        p.press_key("shift+Tab")
        keys.tab_to("radio button", t["settings.themeDark"])
        keys.tab_to("check box", t["settings.autostart"])
        p.screenshot("focus-switch-dark")
        keys.tab_to("radio button", t["settings.themeDark"], back=True)
        p.press_key("Left", "radio button", t["settings.themeSystem"], checked=True)
        p.press_key("Left", "radio button", t["settings.themeLight"], checked=True)

    def test_5_quick_options_by_keys_are_modal_and_stored(self):
        p, t, keys = self.p, self.t, self.keys
        keys.tab_to("page tab", t["browser.browse"], back=True)
        p.press_key("Return", "page tab", t["browser.browse"])
        keys.tab_to("push button", t["browser.quickOptions"])
        p.screenshot("focus-floating-button-light")
        dialog = step("dialog", t["browser.quickOptions"])
        # Opened, its first switch has the focus; nothing behind it is reachable or shown.
        first = p.press_key("Return", "check box", t[QUICK_OPTIONS[0][0]])
        time.sleep(0.5)
        p.screenshot("focus-quick-options-switch-light")
        self.assertEqual(p.controls_outside([dialog]), [])
        stops = keys.round_stays_within(set(keys.home_tabs()))
        self.assertIn(t["common.close"], [s["name"] for s in stops])
        for key, preference in QUICK_OPTIONS:
            row = p.find("check box", t[key], within=[dialog])
            if row["name"] != p.focused()["name"]:
                keys.tab_to("check box", t[key])
            after = not row["checked"]
            p.press_key("space", "check box", t[key], checked=after)
            qv_e2e.wait_for(lambda: stored_bool(self.home, preference) == after, STORE_LIMIT,
                            "%s stored as %s" % (preference, after))
        self.assertTrue(first)
        # Escape closes it; the keyboard is back on the button that opened it.
        p.press_key("Escape", "push button", t["browser.quickOptions"])
        p.gone("dialog", t["browser.quickOptions"])

    def test_6_a_menu_keeps_the_keyboard(self):
        p, t, keys = self.p, self.t, self.keys
        keys.tab_to("push button", t["devices.filterDevices"])
        p.press_key("Return")
        outside = p.controls_outside([step("popup menu")])
        self.assertEqual(outside, [])
        keys.round_stays_within(set(keys.home_tabs()) | {t["devices.filterDevices"]})
        p.press_key("Escape", "push button", t["devices.filterDevices"])

    def test_7_the_tray_menu_by_keys(self):
        p, t = self.p, self.t
        self.assertTrue(start_trayer(p))
        self.assertTrue(wait_until(lambda: len(tray_icons(p)) == 1, 5))
        # A tray icon is reached with the pointer (or the desktop's own panel keys, which a
        # bare tray host has not); its open menu is worked by keys.
        click_icon(p, tray_icons(p)[0], 3)
        menu = step("popup menu")
        p.find("menu item", t["common.quit"], within=[menu])
        p.press_key("Down", "menu item", t["common.showApp"])
        p.press_key("Down", "menu item", t["common.quit"])
        p.press_key("Up", "menu item", t["common.showApp"])
        p.press_key("Escape")
        p.gone("menu item", t["common.quit"])
        p.focus_main_window()

    def test_8_ctrl_q_quits(self):
        self.p.press_key("ctrl+q")
        self.assertEqual(self.p.wait_exit(EXIT_LIMIT), 0)


DISCOVERY_LIMIT = 30
PAIRING_LIMIT = 20
A_NAME = "Atlas"
B_NAME = "Birch"


class KeyboardPairingTest(unittest.TestCase):
    """Two programs on one LAN, each worked by keys: B asks A and A declines; A asks B and B
    approves. The request arriving takes the keyboard into the approval page."""

    @classmethod
    def setUpClass(cls):
        cls.t = qv_e2e.texts("en")
        cls.lan, cls.homes = qv_e2e.lan_of_two("qvkeypair", "10.83.0", cls.addClassCleanup)
        for home, name in zip(cls.homes, (A_NAME, B_NAME)):
            shared = os.path.join(home, "Shared")
            qv_e2e.write(os.path.join(shared, "plan.txt"), "plan\n")
            qv_e2e.store_preferences(home, {"alias": name, "shared_roots_v1": [
                qv_e2e.shared_root(shared, "Shared")]})
        cls.a, cls.b = (qv_e2e.start_on_lan(cls.lan, cls.homes, i, cls.t, cls.addClassCleanup)
                        for i in range(2))
        for program in (cls.a, cls.b):
            program.take_keyboard()

    def ask_by_keys(self, asker, name):
        """`asker` finds `name` unpaired on its browse tab and sends a request, by keys."""
        t = self.t
        keys = Keys(self, asker, t)
        asker.find(name=name + " *", limit=DISCOVERY_LIMIT)
        keys.tab_to(name=name + " *")
        question = t["devices.pairWithName"].replace("{name}", name)
        asker.press_key("Return")
        asker.find("dialog", question)
        self.assertEqual(asker.controls_outside([step("dialog", question)]), [])
        keys.tab_to("push button", t["devices.sendPairingRequest"])
        asker.press_key("Return")
        asker.gone("dialog", question)
        return keys

    def approval_has_the_keyboard(self, asked, asker_name):
        """The approval page opened on `asked`: its controls have the keyboard, nothing behind
        it is shown, and a Tab round stays inside."""
        t = self.t
        page = step("dialog", t["devices.pairWithThisDevice"])
        asked.find("label", asker_name, within=[page], limit=PAIRING_LIMIT)
        # Who asks is said as the page opens.
        said = asked.find("notification", starts=t["devices.pairWithThisDevice"])
        self.assertIn(asker_name, said["name"])
        answers = {t["devices.approve"], t["devices.decline"], t["devices.editDevice"]}
        qv_e2e.wait_for(lambda: (asked.focused() or {}).get("name") in answers, PAIRING_LIMIT,
                        lambda: "the approval page to take the keyboard: %s" % asked.focused())
        self.assertEqual(asked.controls_outside([page]), [])
        # One dialog, named: no frame around it that a reader would call "dialog" alone.
        self.assertEqual(asked.find_all("dialog", ""), [])
        keys = Keys(self, asked, t)
        first = asked.focused()
        stops = keys.round_stays_within(set(keys.home_tabs()))
        self.assertEqual(answers, {s["name"] for s in stops + [first]})
        return keys

    def test_1_b_asks_a_and_a_declines(self):
        t, a, b = self.t, self.a, self.b
        before = a.focused()
        self.ask_by_keys(b, A_NAME)
        keys = self.approval_has_the_keyboard(a, B_NAME)
        keys.tab_to("push button", t["devices.decline"])
        a.press_key("Return")
        a.gone("dialog", t["devices.pairWithThisDevice"])
        # The keyboard goes back where it was before the request came.
        qv_e2e.wait_for(lambda: (a.focused() or {}).get("name") == before["name"], FIND_LIMIT,
                        lambda: "the keyboard back on %s: %s" % (before, a.focused()))
        b.find("alert", t["devices.pairingDeclined"].replace("{name}", A_NAME),
               limit=PAIRING_LIMIT)
        b.find(name=A_NAME + " *")

    def test_2_a_asks_b_and_b_approves(self):
        t, a, b = self.t, self.a, self.b
        self.ask_by_keys(a, B_NAME)
        keys = self.approval_has_the_keyboard(b, A_NAME)
        keys.tab_to("push button", t["devices.approve"])
        b.press_key("Return")
        b.gone("dialog", t["devices.pairWithThisDevice"])
        b.find("alert", t["devices.pairedWith"].replace("{name}", A_NAME), limit=PAIRING_LIMIT)
        a.find("alert", t["devices.pairedWith"].replace("{name}", B_NAME), limit=PAIRING_LIMIT)
        a.find(name=B_NAME, limit=PAIRING_LIMIT)
        # Arrows move between the device cards of A's browse tab: B's, then this computer's.
        this_device = t["devices.deviceTypes"][-1]
        Keys(self, a, t).tab_to("push button", B_NAME)
        a.press_key("Down", "push button", this_device)
        a.press_key("Up", "push button", B_NAME)
        # B's devices tab lists A among its paired devices, reached by keys.
        keys.tab_to("page tab", t["devices.devicesLabel"])
        b.press_key("Return", "page tab", t["devices.devicesLabel"], selected=True)
        keys.tab_to("list item", A_NAME)


if __name__ == "__main__":
    unittest.main()
