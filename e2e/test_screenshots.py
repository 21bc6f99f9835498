"""Screenshots of the real program, kept as test artefacts (QV_ARTIFACTS) to be looked at:
the home page wide and light, narrow and dark with its drawer, the about page, an error snack
bar, and the home page in Arabic and in Japanese. The accent dialog has its own shots
(qv_theme_accent_dialog_screenshots)."""

import socket
import tempfile
import unittest

import qv_e2e
from qv_e2e import Program, step

WIDE = "1024x700"
NARROW = "420x780"
# The port the server takes by default; held by the test to make the start fail.
SERVER_PORT = 41288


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
    def shoot_licences(self, language, size, theme_mode):
        """The about page's licences: the component list, then Boost's full text."""
        layout = "wide" if size == WIDE else "narrow"
        t = qv_e2e.texts(language)
        program = self.start(language, size, theme_mode)
        if size == NARROW:
            program.press("push button", t["common.menu"])
            program.press("page tab", t["common.about"],
                          within=[step("page tab list", t["common.menu"])])
        else:
            program.press("page tab", t["common.about"],
                          within=[step("page tab list", t["common.navigationBar"])])
        program.press("push button", t["common.licenses"])
        program.find(name="OpenSSL")
        program.screenshot("licences-%s-%s-%s" % (layout, theme_mode, language))
        program.press(name="Boost")
        program.find(name=t["common.back"])
        program.screenshot("licence-text-%s-%s-%s" % (layout, theme_mode, language))
        # Back returns to the list, not to the about page.
        program.press("push button", t["common.back"])
        program.find(name="OpenSSL")
        self.assertEqual(program.stop(), 0)

    def test_licences(self):
        self.shoot_licences("en", WIDE, "light")
        self.shoot_licences("ar", NARROW, "dark")
        self.shoot_licences("ja", WIDE, "dark")
        self.shoot_licences("en", NARROW, "light")


if __name__ == "__main__":
    unittest.main(verbosity=2)
