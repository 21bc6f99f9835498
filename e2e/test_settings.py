"""The settings tab as a screen reader sees it: its sections and rows in English and German
(screenshots kept as artefacts), a shared folder already stored, and a rename of this device
through its dialog, which the preferences then keep (stored after the server restarted)."""

import json
import os
import socket
import tempfile
import time
import unittest

import qv_e2e
from qv_e2e import Program, step

WIDE = "1024x900"
# Tall enough to show the network rows without scrolling.
TALL = "1024x1700"
OLD_PORT = 41288
NEW_PORT = 41999
STORE_LIMIT = 10


def stored(home):
    with open(os.path.join(home, "data", "Quorvane", "preferences.json"), encoding="utf-8") as f:
        return json.load(f)["values"]


def answers(port):
    """Whether something accepts TCP connections on this port of the loopback address."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.settimeout(2)
        return s.connect_ex(("127.0.0.1", port)) == 0


class SettingsTest(unittest.TestCase):
    def start(self, language, size=WIDE):
        home = tempfile.mkdtemp(prefix="qv-settings-%s." % language)
        shared = os.path.join(home, "Photos")
        os.makedirs(shared)
        root = {"id": "r1", "displayName": "Photos", "localPath": shared,
                "createdAt": "2024-05-01T08:30:00.000Z"}
        qv_e2e.store_preferences(home, {"theme_mode": "light", "alias": "Desk",
                                        "shared_roots_v1": [json.dumps(root)]})
        program = Program(language, size=size, home=home, env={"LANGUAGE": language})
        self.addCleanup(program.close)
        program.started()
        t = qv_e2e.texts(language)
        panel = step("page tab list", t["common.navigationBar"])
        program.press("page tab", t["settings.title"], within=[panel])
        program.find("list item", t["devices.deviceName"])
        return program, home, t

    def test_rename_through_the_settings_tab(self):
        program, home, t = self.start("en")
        program.find("list item", "Photos")
        program.find("list item", t["settings.addFolder"])
        program.screenshot("settings-wide-light")
        program.press("list item", t["devices.deviceName"])
        program.type_text("Studio", name=t["devices.deviceName"])
        program.press("push button", t["common.confirm"])
        deadline = time.monotonic() + STORE_LIMIT
        while stored(home).get("alias") != {"string": "Studio"} and time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertEqual(stored(home).get("alias"), {"string": "Studio"})
        self.assertEqual(program.stop(), 0)

    def test_port_change_moves_the_server(self):
        program, home, t = self.start("en", size=TALL)
        program.press("list item", t["network.portAndDiscovery"])
        program.type_text(str(NEW_PORT), name=t["network.port"])
        program.press("push button", t["common.save"])
        deadline = time.monotonic() + STORE_LIMIT
        while stored(home).get("port") != {"int": NEW_PORT} and time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertEqual(stored(home).get("port"), {"int": NEW_PORT})
        self.assertTrue(answers(NEW_PORT))
        self.assertFalse(answers(OLD_PORT))
        self.assertEqual(program.stop(), 0)

    def test_settings_in_german(self):
        program, _, t = self.start("de")
        program.screenshot("settings-de")
        self.assertEqual(program.stop(), 0)


if __name__ == "__main__":
    unittest.main()
