"""The first-run welcome through the accessibility interface: its three cards, a press during
a page turn, the share-folder page, completion that survives a restart, and screenshots of
the cards and the page (wide and light, narrow and dark, Arabic)."""

import json
import os
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qv_e2e  # noqa: E402
from qv_e2e import Program  # noqa: E402

WIDE = "1024x700"
NARROW = "420x780"
# A page turn takes 700 ms.
TURN = 1.0


class WelcomeTest(unittest.TestCase):
    def start(self, language="en", size=WIDE, theme_mode="light", home=None):
        first = home is None
        home = home or tempfile.mkdtemp(prefix="qv-welcome-%s." % language)
        if first:
            # An installation whose welcome is not completed yet.
            qv_e2e.store_preferences(home, {"theme_mode": theme_mode, "welcome_completed": False})
        program = Program(language, size=size, home=home, env={"LANGUAGE": language})
        self.addCleanup(program.close)
        program.started()
        return program, home

    def test_first_start_turns_the_cards_asks_for_a_folder_and_stays_completed(self):
        t = qv_e2e.texts("en")
        program, home = self.start()
        program.find("heading", t["common.startUsingApp"])
        program.screenshot("welcome-1-wide-light")
        # The language picker of the top bar opens the settings' language dialog.
        program.press("push button", t["settings.language"])
        time.sleep(0.7)
        program.screenshot("welcome-language-dialog")
        program.key("Escape")
        time.sleep(0.5)
        # (A second press during the turn is shown by the pager's Qt Quick test: a press
        # through the accessibility bus takes longer than the turn.)
        program.press("push button", t["common.next"])
        time.sleep(TURN)
        program.find("unknown", "2 of 3")
        program.screenshot("welcome-2-wide-light")
        program.press("push button", t["common.next"])
        program.find("push button", t["common.getStarted"])
        time.sleep(TURN)
        program.screenshot("welcome-3-wide-light")

        # This computer hosts folders and shares none: the share-folder page comes first.
        program.press("push button", t["common.getStarted"])
        program.find("heading", "Quorvane")
        time.sleep(0.5)
        program.screenshot("share-folder-wide-light")
        # With no folder shared its button does nothing; the page stays.
        program.press("push button", t["common.confirm"])
        time.sleep(0.5)
        program.find("push button", t["common.confirm"])
        program.press("push button", t["common.close"])
        program.find("page tab", t["browser.browse"])
        program.gone("push button", t["common.getStarted"])
        self.assertEqual(program.stop(), 0)

        program, _ = self.start(home=home)
        program.find("page tab", t["browser.browse"])
        program.gone("push button", t["common.next"])
        self.assertEqual(program.stop(), 0)

    def test_a_folder_chosen_on_the_share_page_is_shared_and_the_welcome_completes(self):
        t = qv_e2e.texts("en")
        program, home = self.start()
        shared = tempfile.mkdtemp(prefix="qv-shared.")
        for _ in range(2):
            program.press("push button", t["common.next"])
            time.sleep(TURN)
        program.press("push button", t["common.getStarted"])
        program.press("list item", t["settings.addFolder"])
        # Qt's folder dialog takes the typed path in its focused name field.
        time.sleep(1)
        program.run_tool("xdotool", "type", "--delay", "5", shared)
        program.run_tool("xdotool", "key", "Return")
        program.find("list item", os.path.basename(shared))
        time.sleep(0.5)
        program.screenshot("share-folder-with-a-folder")
        program.press("push button", t["common.confirm"])
        program.find("page tab", t["browser.browse"])
        self.assertEqual(program.stop(), 0)
        with open(os.path.join(home, "data", "Quorvane", "preferences.json"), encoding="utf-8") as f:
            stored = json.load(f)["values"]
        self.assertEqual(stored["welcome_completed"], {"bool": True})
        self.assertIn(os.path.basename(shared), json.dumps(stored))

    def test_closing_on_the_first_card_completes_without_the_folder_page(self):
        t = qv_e2e.texts("en")
        program, home = self.start(size=NARROW, theme_mode="dark")
        program.find("heading", t["common.startUsingApp"])
        time.sleep(0.5)
        program.screenshot("welcome-1-narrow-dark")
        program.press("push button", t["common.close"])
        program.find("page tab", t["browser.browse"])
        program.gone("push button", t["common.confirm"])
        self.assertEqual(program.stop(), 0)

    def test_narrow_dark_cards_and_share_folder_page(self):
        t = qv_e2e.texts("en")
        program, _ = self.start(size=NARROW, theme_mode="dark")
        program.find("heading", t["common.startUsingApp"])
        for card in (2, 3):
            program.press("push button", t["common.next"])
            time.sleep(TURN)
            program.screenshot("welcome-%d-narrow-dark" % card)
        program.press("push button", t["common.getStarted"])
        program.find("heading", "Quorvane")
        time.sleep(0.5)
        program.screenshot("share-folder-narrow-dark")
        # Escape closes the page like its close button: the welcome completes.
        program.key("Escape")
        program.find("page tab", t["browser.browse"])
        self.assertEqual(program.stop(), 0)

    def test_arabic_mirrored(self):
        t = qv_e2e.texts("ar")
        program, _ = self.start(language="ar")
        program.find("heading", t["common.startUsingApp"])
        time.sleep(0.5)
        program.screenshot("welcome-1-wide-arabic")
        program.press("push button", t["common.next"])
        time.sleep(TURN)
        program.screenshot("welcome-2-wide-arabic")
        program.press("push button", t["common.next"])
        program.press("push button", t["common.getStarted"])
        program.find("heading", "Quorvane")
        time.sleep(0.5)
        program.screenshot("share-folder-wide-arabic")
        self.assertEqual(program.stop(), 0)


if __name__ == "__main__":
    unittest.main()
