"""The home page as a screen reader sees it: the five tabs by their translated names, tab
switches, and the about page with the program's version, in the wide and the narrow layout."""

import unittest

import qv_e2e
from qv_e2e import VERSION, Program, step

TAB_KEYS = ["browser.browse", "transfers.recents", "devices.devicesLabel", "settings.title",
            "common.about"]


def names(language):
    t = qv_e2e.texts(language)
    return t, [t[key] for key in TAB_KEYS]


class HomeTest(unittest.TestCase):
    def start(self, language, size):
        program = Program(language, size=size, env={"LANGUAGE": language})
        self.addCleanup(program.close)
        program.started()
        return program

    def test_wide_side_panel_lists_five_tabs_and_shows_the_version(self):
        t, tabs = names("de")
        program = self.start("de", "1024x768")
        panel = step("page tab list", t["common.navigationBar"])
        program.find("page tab", tabs[0], within=[panel])  # waits for the first frame
        found = [tab["name"] for tab in program.find_all("page tab", within=[panel])]
        self.assertEqual(found, tabs)
        self.assertTrue(program.find("page tab", tabs[0], within=[panel])["selected"])

        for index in (1, 2, 3, 4, 0):
            program.press("page tab", tabs[index], within=[panel])
            selected = program.find("page tab", tabs[index], within=[panel], selected=True)
            self.assertTrue(selected["selected"], tabs[index])
            others = [tab["name"] for tab in program.find_all("page tab", within=[panel])
                      if tab["selected"]]
            self.assertEqual(others, [tabs[index]])

        program.press("page tab", tabs[4], within=[panel])
        version = t["common.versionLabel"].replace("{appVersion}", VERSION)
        program.find("label", version)
        program.find("label", "Quorvane")
        self.assertEqual(program.stop(), 0)

    def test_narrow_bottom_bar_drawer_and_pushed_about_page(self):
        t, tabs = names("en")
        program = self.start("en", "480x720")
        bar = step("page tab list", t["common.navigationBar"])
        program.find("page tab", tabs[0], within=[bar])
        bottom = [tab["name"] for tab in program.find_all("page tab", within=[bar])]
        self.assertEqual(bottom, tabs[:3])

        program.press("page tab", tabs[2], within=[bar])
        program.find("page tab", tabs[2], within=[bar], selected=True)
        program.find("label", tabs[2], within=[step("tool bar")])  # the app bar's title

        program.press("push button", t["common.menu"])
        drawer = step("page tab list", t["common.menu"])
        program.find("page tab", tabs[0], within=[drawer])
        self.assertEqual([tab["name"] for tab in program.find_all("page tab", within=[drawer])],
                         tabs)
        program.press("page tab", tabs[4], within=[drawer])
        version = t["common.versionLabel"].replace("{appVersion}", VERSION)
        program.find("label", version)
        program.press("push button", t["common.back"])
        program.gone("label", version)
        # The pushed page left the tab as it was.
        program.find("page tab", tabs[2], within=[bar], selected=True)
        self.assertEqual(program.stop(), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
