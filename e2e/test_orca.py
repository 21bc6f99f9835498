"""The keyboard walk again with Debian's Orca listening: after each key, what Orca spoke (read
from its debug log; no speech server is installed) must say something, must not be a role
alone ("push button", "layered pane"), must give a switch's state and a dialog's title. The
transcript of the walk is kept with the screenshots."""

import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qv_e2e  # noqa: E402
from qv_e2e import Orca, Program, step  # noqa: E402
from test_keyboard import SIZE, TURN, Keys  # noqa: E402

# What Orca says for a control's role or state alone: never a whole announcement.
ROLE_WORDS = {"push button", "button", "page tab", "page tab list", "panel", "layered pane",
              "list", "list item", "text", "label", "filler", "frame", "dialog", "check box",
              "toggle button", "radio button", "heading", "notification", "unknown",
              "scroll pane", "page", "section", "grouping", "menu", "popup menu"}
STATE_WORDS = ("not checked", "checked", "on", "off", "not pressed", "pressed")


class OrcaTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if shutil.which("orca") is None:
            raise unittest.SkipTest("orca is not installed")
        cls.t = qv_e2e.texts("en")
        cls.home = tempfile.mkdtemp(prefix="qv-orca-walk.")
        qv_e2e.store_preferences(cls.home, {"theme_mode": "light", "alias": "Desk",
                                            "welcome_completed": False})
        cls.p = Program("orca", size=SIZE, home=cls.home, env={"LANGUAGE": "en"})
        cls.addClassCleanup(cls.p.close)
        cls.p.started()
        cls.orca = Orca(cls.p)
        cls.p.take_keyboard()
        cls.transcript = []
        cls.addClassCleanup(cls.keep_transcript)

    @classmethod
    def keep_transcript(cls):
        folder = qv_e2e.ARTIFACTS or tempfile.gettempdir()
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "orca-transcript.txt"), "w", encoding="utf-8") as f:
            for key, said in cls.transcript:
                f.write("%-12s %s\n" % (key, " | ".join(said)))
        cls.orca.keep_log(os.path.join(folder, "orca-debug.txt"))

    def setUp(self):
        self.keys = Keys(self, self.p, self.t)

    def key(self, keysym, role=None, name=None, **extra):
        """Presses a key, waits for the focus to match, and answers what Orca said of it; a
        silent stop or a role alone fails the test."""
        focused = self.p.press_key(keysym, role, name, **extra)
        said = self.orca.spoken(until=focused["name"] if focused else None)
        self.transcript.append((keysym, said))
        self.assertTrue(said, "Orca said nothing after %s" % keysym)
        alone = [u for u in said if u.strip().lower() in ROLE_WORDS]
        self.assertEqual(alone, [], "Orca said a role alone after %s: %s" % (keysym, said))
        return " ".join(said)

    def hears(self, said, *texts):
        for text in texts:
            self.assertIn(text, said)

    def test_1_welcome_and_share_folder_page(self):
        p, t = self.p, self.t
        said = " ".join(self.orca.spoken())
        self.transcript.append(("(start)", [said]))
        said = self.key("Tab")
        said = self.key("shift+Tab", "push button", t["common.next"])
        self.hears(said, t["common.next"])
        said = self.key("Return", "push button", t["common.next"])
        time.sleep(TURN)
        said += " ".join(self.orca.spoken(limit=2))
        self.hears(said, t["devices.pairTrustedDevices"], "2 of 3")
        said = self.key("Return", "push button", t["common.getStarted"])
        time.sleep(TURN)
        said += " ".join(self.orca.spoken(limit=2))
        self.hears(said, t["common.getStarted"], "3 of 3")
        said = self.key("Return")
        self.hears(said, t["settings.shareFirstFolder"])
        for _ in range(qv_e2e.FIND_LIMIT):
            if p.focused()["name"] == t["common.close"]:
                break
            self.key("Tab")
        said = self.key("Return", "page tab", t["browser.browse"])
        self.hears(said, t["browser.browse"])

    def test_2_settings_switches_say_their_state(self):
        p, t = self.p, self.t
        said = self.key("Down", "page tab", t["transfers.recents"])
        for name in (t["devices.devicesLabel"], t["settings.title"]):
            said = self.key("Down", "page tab", name)
            self.hears(said, name)
        said = self.key("Return", "page tab", t["settings.title"])
        self.hears(said, t["settings.title"])
        for _ in range(qv_e2e.FIND_LIMIT * 2):
            focused = p.focused()
            if focused["role"] == "check box":
                break
            said = self.key("Tab")
        switch = p.focused()
        self.hears(said, switch["name"])
        self.assertTrue(any(w in said for w in STATE_WORDS), said)
        said = self.key("space", "check box", switch["name"], checked=not switch["checked"])
        self.assertTrue(any(w in said for w in STATE_WORDS), said)

    def test_3_a_dialog_says_its_title(self):
        p, t = self.p, self.t
        for _ in range(qv_e2e.FIND_LIMIT * 3):
            if p.focused()["name"] == t["browser.browse"]:
                break
            self.key("shift+Tab")
        self.key("Return", "page tab", t["browser.browse"])
        for _ in range(qv_e2e.FIND_LIMIT * 3):
            if p.focused()["name"] == t["browser.quickOptions"]:
                break
            self.key("Tab")
        said = self.key("Return", "check box")
        self.hears(said, t["browser.quickOptions"])
        self.assertTrue(any(w in said for w in STATE_WORDS), said)
        said = self.key("Escape", "push button", t["browser.quickOptions"])
        self.hears(said, t["browser.quickOptions"])
        p.gone("dialog", t["browser.quickOptions"])


if __name__ == "__main__":
    unittest.main()
