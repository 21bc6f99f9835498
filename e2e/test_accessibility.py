"""Every page and dialog the program opens without a peer, as a screen reader meets it: each
control shown has a name and an action, each dialog a name. One program, in the wide layout
and then in the narrow one, walked through the accessibility interface."""

import time
import unittest

import qv_e2e
from qv_e2e import Program, step
from test_window import (click_icon, close_window, start_trayer, tray_icons, visible_windows,
                         wait_until)

# The window is given back a moment after it hid; this is well past that.
RELEASED = 3
TAB_KEYS = ["browser.browse", "transfers.recents", "devices.devicesLabel", "settings.title",
            "common.about"]


class AccessibilityTest(unittest.TestCase):
    def setUp(self):
        self.t = qv_e2e.texts("en")
        self.seen = []
        self.maxDiff = None

    def start(self, size):
        program = Program("a11y", size=size, env={"LANGUAGE": "en"})
        self.addCleanup(program.close)
        program.started()
        return program

    def audit(self, program, where, within=()):
        found = program.audit(within=within)
        self.seen.append((where, found["checked"]))
        self.assertGreater(found["checked"], 0, where)
        self.assertEqual(found["problems"], [], where)

    def dialog(self, program, name, where):
        """The dialog named `name` is shown and passes; then Escape closes it."""
        program.find("dialog", name)
        self.audit(program, where, within=[step("dialog", name)])
        self.audit(program, where + " over its page")
        program.key("Escape")
        program.gone("dialog", name)

    def test_every_page_and_dialog_names_its_controls_and_acts(self):
        t = self.t
        program = self.start("1024x768")
        panel = step("page tab list", t["common.navigationBar"])
        tabs = [t[key] for key in TAB_KEYS]
        program.find("page tab", tabs[0], within=[panel])
        for tab in tabs:
            program.press("page tab", tab, within=[panel])
            program.find("page tab", tab, within=[panel], selected=True)
            self.audit(program, "tab " + tab)

        # The devices tab: the pair dialog from the action button, the address dialog from
        # its last entry (a failed lookup shows the error line), and the rename dialog.
        program.press("page tab", tabs[2], within=[panel])
        program.press("push button", t["devices.pairTrustedDevices"])
        program.find("dialog", t["devices.pairTrustedDevices"])
        self.audit(program, "pair dialog", within=[step("dialog", t["devices.pairTrustedDevices"])])
        program.press(None, t["network.lookUpIpAddress"])
        program.find("dialog", t["network.addDevice"])
        program.type_text("203.0.113.1:1", name=t["network.addressHint"])
        program.press("push button", t["settings.submit"])
        program.find("alert", t["network.failedToConnect"], limit=20)
        self.audit(program, "address dialog", within=[step("dialog", t["network.addDevice"])])
        program.key("Escape")
        program.gone("dialog", t["network.addDevice"])

        program.press("push button", t["devices.editDeviceName"])
        self.dialog(program, t["devices.deviceName"], "rename dialog")

        # The settings tab's dialogs.
        program.press("page tab", tabs[3], within=[panel])
        for opener, title in (("settings.accentColor", "settings.accentColor"),
                              ("settings.language", "settings.language"),
                              ("network.portAndDiscovery", "network.portAndDiscovery"),
                              ("devices.deviceName", "devices.deviceName")):
            program.press("push button", starts=t[opener], showing=False)
            self.dialog(program, t[title], "settings: " + t[title])

        # The about tab's licences page.
        program.press("page tab", tabs[4], within=[panel])
        program.press("push button", t["common.licenses"])
        self.audit(program, "licences")
        program.screenshot("accessibility-wide-licences")

        # Closed to the tray and brought back: the window is made again on the same tab (the
        # licences, a popup, closed with it) and read as before.
        program.spawn("openbox")
        self.assertTrue(start_trayer(program), "no tray host")
        self.assertTrue(wait_until(lambda: len(tray_icons(program)) == 1, 10))
        # The window manager frames the window it found first.
        time.sleep(2)
        close_window(program)
        self.assertTrue(wait_until(lambda: not visible_windows(program)), program.log())
        time.sleep(RELEASED)
        click_icon(program, tray_icons(program)[0], 1)
        self.assertTrue(wait_until(lambda: visible_windows(program), 10), program.log())
        program.find("page tab", tabs[4], within=[panel], selected=True)
        self.audit(program, "about after the tray")
        self.assertEqual(program.stop(), 0)

    def test_the_narrow_layout_names_its_bar_drawer_and_pushed_about_page(self):
        t = self.t
        program = self.start("480x720")
        bar = step("page tab list", t["common.navigationBar"])
        program.find("page tab", t[TAB_KEYS[0]], within=[bar])
        self.audit(program, "narrow home")
        program.press("push button", t["common.menu"])
        drawer = step("page tab list", t["common.menu"])
        program.find("page tab", t[TAB_KEYS[4]], within=[drawer])
        self.audit(program, "drawer", within=[drawer])
        program.press("page tab", t[TAB_KEYS[4]], within=[drawer])
        program.find("push button", t["common.back"])
        self.audit(program, "pushed about page")
        self.assertEqual(program.stop(), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
