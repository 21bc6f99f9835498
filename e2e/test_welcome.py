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
from qv_e2e import Program, step  # noqa: E402

WIDE = "1024x700"
NARROW = "420x780"
# A page turn takes 700 ms.
TURN = 1.0
DISCOVERY_LIMIT = 30
A_NAME = "Atlas"
B_NAME = "Birch"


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

    def test_picking_a_language_in_the_top_bar_renders_the_welcome_in_it(self):
        t = qv_e2e.texts("en")
        de = qv_e2e.texts("de")
        program, home = self.start()
        program.find("heading", t["common.startUsingApp"])
        # The drop-down lists the languages in their own names, with no system choice.
        program.press("combo box", t["settings.language"])
        program.find("list item", de["common.languageName"])
        names = [row["name"] for row in program.find_all("list item")]
        self.assertIn("English", names)
        self.assertIn(qv_e2e.texts("ar")["common.languageName"], names)
        self.assertNotIn(t["settings.languageSystem"], names)
        time.sleep(0.5)
        program.screenshot("welcome-language-picker-open")
        program.press("list item", de["common.languageName"])
        # Every text of the welcome follows at once; the welcome stays.
        program.find("heading", de["common.startUsingApp"])
        program.find("push button", de["common.next"])
        program.find("combo box", de["settings.language"])
        program.gone("heading", t["common.startUsingApp"])
        time.sleep(0.5)
        program.screenshot("welcome-1-wide-light-german")
        with open(os.path.join(home, "data", "Quorvane", "preferences.json"),
                  encoding="utf-8") as f:
            stored = json.load(f)["values"]
        self.assertEqual(stored["locale"], {"string": "de"})
        self.assertEqual(stored["welcome_completed"], {"bool": False})
        self.assertEqual(program.stop(), 0)

    def test_a_folder_chosen_on_the_share_page_is_shared_and_the_welcome_completes(self):
        """A first start on a LAN: the folder is chosen in the folder dialog through the
        accessibility interface, the welcome lands on the home page, and another computer
        that pairs lists the folder."""
        t = qv_e2e.texts("en")
        lan, (home_a, home_b) = qv_e2e.lan_of_two("qvwelc", "10.81.0", self.addCleanup)
        qv_e2e.store_preferences(home_a, {"alias": A_NAME, "theme_mode": "light",
                                          "welcome_completed": False})
        qv_e2e.store_preferences(home_b, {"alias": B_NAME})
        shared = os.path.join(home_a, "Holidays")
        os.makedirs(shared)
        a = Program("a", size=WIDE, home=home_a, netns=lan.host(0), env={"LANGUAGE": "en"})
        self.addCleanup(a.close)
        a.started()
        for _ in range(2):
            a.press("push button", t["common.next"])
            time.sleep(TURN)
        a.press("push button", t["common.getStarted"])
        a.press("push button", t["settings.addFolder"])
        a.choose_folder(shared, t["common.select"])
        a.find("push button", "Holidays")
        time.sleep(0.5)
        a.screenshot("share-folder-with-a-folder")
        a.press("push button", t["common.confirm"])
        a.find("page tab", t["browser.browse"])
        a.gone("push button", t["common.getStarted"])
        with open(os.path.join(home_a, "data", "Quorvane", "preferences.json"),
                  encoding="utf-8") as f:
            stored = json.load(f)["values"]
        self.assertEqual(stored["welcome_completed"], {"bool": True})
        self.assertIn("Holidays", json.dumps(stored))

        b = Program("b", size=WIDE, home=home_b, netns=lan.host(1), env={"LANGUAGE": "en"})
        self.addCleanup(b.close)
        b.started()
        qv_e2e.ask_to_pair(b, A_NAME, t, DISCOVERY_LIMIT)
        page = step("dialog", t["devices.pairWithThisDevice"])
        a.press("push button", t["devices.approve"], within=[page], limit=DISCOVERY_LIMIT)
        b.press(name=A_NAME, limit=DISCOVERY_LIMIT)
        # The browser opens A's only shared folder: it heads the breadcrumb.
        b.find("push button", "Holidays", limit=DISCOVERY_LIMIT)
        self.assertEqual(b.stop(), 0, b.log())
        self.assertEqual(a.stop(), 0, a.log())

    def test_with_a_read_only_preference_folder_the_welcome_stays_and_its_button_works(self):
        t = qv_e2e.texts("en")
        qv_e2e.private_mounts()
        program, home = self.start()
        program.find("heading", t["common.startUsingApp"])
        folder = os.path.join(home, "data", "Quorvane")
        qv_e2e.read_only(folder)
        notice = step("alert", t["settings.settingsNotSaved"])
        for _ in range(2):
            # Nothing can be stored: the welcome stays, says why, and its button works again.
            program.press("push button", t["common.close"])
            program.find("alert", t["settings.settingsNotSaved"])
            program.find("heading", t["common.startUsingApp"])
            program.screenshot("welcome-not-saved")
            program.press("push button", t["common.close"], within=[notice])
            program.gone("alert", t["settings.settingsNotSaved"])
        qv_e2e.writable(folder)
        program.press("push button", t["common.close"])
        program.find("page tab", t["browser.browse"])
        program.gone("heading", t["common.startUsingApp"])
        self.assertEqual(program.stop(), 0)

        program, _ = self.start(home=home)
        program.find("page tab", t["browser.browse"])
        program.gone("heading", t["common.startUsingApp"])
        self.assertEqual(program.stop(), 0)

    def test_this_device_sharing_nothing_asks_for_a_folder_before_it_opens(self):
        t = qv_e2e.texts("en")
        home = tempfile.mkdtemp(prefix="qv-this-device.")
        qv_e2e.store_preferences(home, {"theme_mode": "light", "alias": A_NAME})
        shared = os.path.join(home, "Music")
        os.makedirs(shared)
        program, _ = self.start(home=home)
        this_device = t["devices.deviceTypes"][6]
        program.press(name=this_device)
        # Titled as this computer's file source; closed without a folder, nothing opens.
        program.find("heading", this_device)
        time.sleep(0.5)
        program.screenshot("share-folder-this-device")
        program.press("push button", t["common.close"])
        program.gone("heading", this_device)
        program.find("page tab", t["browser.browse"], selected=True)

        program.press(name=this_device)
        program.find("heading", this_device)
        program.press("push button", t["settings.addFolder"])
        program.choose_folder(shared, t["common.select"])
        program.find("push button", "Music")
        program.press("push button", t["common.confirm"])
        # This computer opens with the folder it now shares: it heads the breadcrumb.
        program.find("push button", "Music")
        self.assertEqual(program.stop(), 0)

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

    def test_japanese_narrow_light_and_wide_dark(self):
        t = qv_e2e.texts("ja")
        for size, theme_mode in ((NARROW, "light"), (WIDE, "dark")):
            layout = "narrow" if size == NARROW else "wide"
            program, _ = self.start(language="ja", size=size, theme_mode=theme_mode)
            program.find("heading", t["common.startUsingApp"])
            time.sleep(0.5)
            program.screenshot("welcome-1-%s-%s-japanese" % (layout, theme_mode))
            program.press("push button", t["common.next"])
            program.press("push button", t["common.next"])
            time.sleep(TURN)
            program.screenshot("welcome-3-%s-%s-japanese" % (layout, theme_mode))
            program.press("push button", t["common.getStarted"])
            program.find("heading", "Quorvane")
            time.sleep(0.5)
            program.screenshot("share-folder-%s-%s-japanese" % (layout, theme_mode))
            self.assertEqual(program.stop(), 0)


if __name__ == "__main__":
    unittest.main()
