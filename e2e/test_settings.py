"""The settings tab as a screen reader sees it: its sections and rows in English and German
(screenshots kept as artefacts), a shared folder already stored, and a rename of this device
through its dialog, which the preferences then keep (stored after the server restarted)."""

import json
import os
import re
import socket
import subprocess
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
EXIT_WAIT = 5
DISCOVERY_LIMIT = 30


def stored(home):
    with open(os.path.join(home, "data", "Quorvane", "preferences.json"), encoding="utf-8") as f:
        return json.load(f)["values"]


def answers(port):
    """Whether something accepts TCP connections on this port of the loopback address."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.settimeout(2)
        return s.connect_ex(("127.0.0.1", port)) == 0


def identity(program):
    """The fingerprint of the identity the program created at its start."""
    deadline = time.monotonic() + STORE_LIMIT
    while time.monotonic() < deadline:
        for line in program.log_lines():
            if "created the device identity" in line:
                return line.rsplit(" ", 1)[-1]
        time.sleep(0.2)
    raise AssertionError("no identity was created")


def words(text):
    return {w.lower() for w in re.findall(r"[A-Za-z][A-Za-z'’]+", text)}


def english_left(texts, language, allowed=()):
    """The texts of a tree in `language` that hold an English word of the program's own
    texts that the language's texts never use; names and numbers pass."""
    english, own = set(), set()
    for value in qv_e2e.texts("en").values():
        for item in value if isinstance(value, list) else [value]:
            english |= words(item)
    for value in qv_e2e.texts(language).values():
        for item in value if isinstance(value, list) else [value]:
            own |= words(item)
    foreign = english - own - {w.lower() for w in allowed}
    return sorted({"%s %s: %s" % (t["role"], t["kind"], t["text"]) for t in texts
                   if not t["text"].startswith("/") and words(t["text"]) & foreign})


def answers_from(namespace, host, port):
    """Whether `host:port` accepts TCP connections as seen from another network namespace."""
    probe = ("import socket,sys\ns=socket.socket();s.settimeout(2)\n"
             "sys.exit(s.connect_ex((sys.argv[1], int(sys.argv[2]))))")
    return subprocess.run(["ip", "netns", "exec", namespace, qv_e2e.PYTHON, "-c", probe, host,
                           str(port)]).returncode == 0


class SettingsTest(unittest.TestCase):
    def start(self, language, size=WIDE, shared_folder=True, home=None, netns=None, prefs=None):
        home = home or tempfile.mkdtemp(prefix="qv-settings-%s." % language)
        values = {"theme_mode": "light", "alias": "Desk"}
        if shared_folder:
            shared = os.path.join(home, "Photos")
            os.makedirs(shared)
            root = {"id": "r1", "displayName": "Photos", "localPath": shared,
                    "createdAt": "2024-05-01T08:30:00.000Z"}
            values["shared_roots_v1"] = [json.dumps(root)]
        values.update(prefs or {})
        qv_e2e.store_preferences(home, values)
        program = Program(language, size=size, home=home, netns=netns,
                          env={"LANGUAGE": language})
        self.addCleanup(program.close)
        program.started()
        t = qv_e2e.texts(language)
        panel = step("page tab list", t["common.navigationBar"])
        program.press("page tab", t["settings.title"], within=[panel])
        program.find("push button", starts=t["devices.deviceName"])
        return program, home, t

    def test_rename_through_the_settings_tab(self):
        program, home, t = self.start("en")
        program.find("push button", "Photos")
        program.find("push button", t["settings.addFolder"])
        program.screenshot("settings-wide-light")
        program.press("push button", starts=t["devices.deviceName"])
        program.type_text("Studio", name=t["devices.deviceName"])
        program.press("push button", t["common.confirm"])
        deadline = time.monotonic() + STORE_LIMIT
        while stored(home).get("alias") != {"string": "Studio"} and time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertEqual(stored(home).get("alias"), {"string": "Studio"})
        self.assertEqual(program.stop(), 0)

    def test_port_change_moves_the_server(self):
        program, home, t = self.start("en", size=TALL)
        program.press("push button", starts=t["network.portAndDiscovery"])
        program.find("push button", t["common.save"])
        program.screenshot("settings-network-dialog")
        program.type_text(str(NEW_PORT), name=t["network.port"])
        program.press("push button", t["common.save"])
        deadline = time.monotonic() + STORE_LIMIT
        while stored(home).get("port") != {"int": NEW_PORT} and time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertEqual(stored(home).get("port"), {"int": NEW_PORT})
        self.assertTrue(answers(NEW_PORT))
        self.assertFalse(answers(OLD_PORT))
        self.assertEqual(program.stop(), 0)

    def test_reset_forgets_everything_and_the_next_start_is_a_first_start(self):
        program, home, t = self.start("en", size=TALL)
        first = identity(program)
        program.press("push button", t["network.logAndInfo"])
        program.press("page tab", t["network.systemInfo"])
        program.find("push button", t["network.copyReport"])
        program.screenshot("settings-network-info")
        program.press("push button", t["common.reset"])
        program.press("push button", t["common.confirm"])
        deadline = time.monotonic() + STORE_LIMIT
        while stored(home) and time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertEqual(stored(home), {})
        key = os.path.join(home, "data", "Quorvane", "credentials", "device_private_key")
        deadline = time.monotonic() + STORE_LIMIT
        while os.path.exists(key) and time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertFalse(os.path.exists(key))
        # The program ends by itself through its exit sequence (it announces its exit first).
        self.assertEqual(program.wait_exit(EXIT_WAIT), 0, program.log())
        self.assertEqual(program.stop(), 0)

        # A first start: the welcome, and a new identity.
        again = Program("en", size=TALL, home=home, env={"LANGUAGE": "en"})
        self.addCleanup(again.close)
        again.started()
        again.find("heading", t["common.startUsingApp"])
        self.assertNotEqual(identity(again), first)
        self.assertEqual(again.stop(), 0)

    def test_clear_now_asks_and_the_history_stays_cleared(self):
        entry = {"id": "h1", "action": "download", "direction": "local",
                 "timestamp": "2024-05-01T08:30:00.000Z", "count": 1, "peerAlias": "",
                 "peerDeviceType": "windows", "rootId": "r1", "rootDisplayName": "Photos",
                 "relativePath": "beach.jpg", "fileName": "beach.jpg", "isFolder": False,
                 "peerFingerprint": None, "mimeType": "image/jpeg", "sizeBytes": 1536,
                 "localPath": None, "oldRelativePath": None}
        history = [json.dumps({"version": 1, "entry": entry})]
        program, home, t = self.start("en", size=TALL, prefs={"history": history})
        clear = t["transfers.clearNow"]
        question = t["transfers.clearHistoryTitle"]

        program.press("push button", starts=clear)
        dialog = step("dialog", question)
        program.find("label", t["common.cannotBeUndone"], within=[dialog])
        program.screenshot("settings-clear-now-question")
        program.press("push button", t["common.cancel"], within=[dialog])
        program.gone("dialog", question)
        self.assertEqual(stored(home).get("history"), {"stringList": history})

        program.press("push button", starts=clear)
        program.press("push button", t["common.confirm"], within=[step("dialog", question)])
        program.find("alert", t["transfers.historyCleared"])
        program.screenshot("settings-history-cleared")
        deadline = time.monotonic() + STORE_LIMIT
        while stored(home).get("history", {}).get("stringList") and time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertEqual(stored(home).get("history", {}).get("stringList", []), [])
        self.assertEqual(program.stop(), 0)

        again = Program("en", size=TALL, home=home, env={"LANGUAGE": "en"})
        self.addCleanup(again.close)
        again.started()
        panel = step("page tab list", t["common.navigationBar"])
        again.press("page tab", t["transfers.recents"], within=[panel])
        again.find("label", t["transfers.noHistoryYet"])
        self.assertEqual(again.find_all("list item", "beach.jpg"), [])
        self.assertEqual(again.stop(), 0)

    def test_choosing_a_language_switches_every_text_at_once(self):
        program, home, t = self.start("en", size=TALL)
        de = qv_e2e.texts("de")
        program.press("push button", starts=t["settings.language"])
        program.press("list item", de["common.languageName"])
        panel = step("page tab list", de["common.navigationBar"])
        program.find("page tab", de["settings.title"], within=[panel])
        program.find("push button", starts=de["devices.deviceName"])
        deadline = time.monotonic() + STORE_LIMIT
        while stored(home).get("locale") != {"string": "de"} and time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertEqual(stored(home).get("locale"), {"string": "de"})
        self.assertEqual(program.stop(), 0)

    def test_settings_in_german(self):
        program, _, t = self.start("de")
        program.screenshot("settings-de")
        # Everything a reader meets in the window, shown or scrolled away, is German.
        left = english_left(program.texts(), "de", allowed=("Desk", "Photos", "Quorvane"))
        self.assertEqual(left, [])
        self.assertEqual(program.stop(), 0)

    def test_the_folder_dialog_follows_the_language(self):
        """Qt's own folder dialog reads in the language shown, and works in it."""
        program, home, t = self.start("de", size=TALL, shared_folder=False)
        music = os.path.join(home, "Musik")
        os.makedirs(music)
        program.press("push button", t["settings.addFolder"])
        dialog = step("dialog")
        program.find("label", "Suchen in:", within=[dialog])
        program.find("push button", "Abbrechen", within=[dialog])
        program.screenshot("settings-folder-dialog-de")
        program.choose_folder(music, t["common.select"], field="Verzeichnis:")
        program.find("push button", "Musik")
        self.assertEqual(program.stop(), 0)

    def test_settings_in_arabic_are_mirrored(self):
        program, _, t = self.start("ar", size=TALL)
        program.screenshot("settings-ar")
        width = int(WIDE.split("x")[0])
        panel = program.find("page tab list", t["common.navigationBar"])
        self.assertGreater(panel["box"][0], width // 2, panel)
        section = program.find("panel", t["settings.sharedFolders"])
        self.assertLess(section["box"][0], panel["box"][0])
        self.assertEqual(program.stop(), 0)

    def test_the_welcome_shown_again_closes_back_to_the_settings(self):
        program, home, t = self.start("en", size=TALL)
        program.press("push button", t["settings.showWelcomeAgain"])
        program.find("heading", t["common.startUsingApp"])
        time.sleep(0.5)
        program.screenshot("settings-welcome-again")
        program.press("push button", t["common.close"])
        program.gone("heading", t["common.startUsingApp"])
        program.find("push button", t["settings.showWelcomeAgain"])
        # Shown again, it stores nothing.
        self.assertEqual(stored(home).get("welcome_completed"), {"bool": True})
        self.assertEqual(program.stop(), 0)

    def test_autostart_entry_is_valid_and_a_read_only_folder_shows_the_error(self):
        qv_e2e.private_mounts()
        # Off at the start (the default is on), so that the switch writes the entry.
        program, home, t = self.start("en", size=TALL, prefs={"autostart": False})
        folder = os.path.join(home, "config", "autostart")
        entry = os.path.join(folder, "Quorvane.desktop")
        switch = t["settings.autostart"]
        program.press("check box", switch)
        deadline = time.monotonic() + STORE_LIMIT
        while not os.path.exists(entry) and time.monotonic() < deadline:
            time.sleep(0.2)
        done = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, "", ""))
        with open(entry, encoding="utf-8") as f:
            execs = [line for line in f.read().splitlines() if line.startswith("Exec=")]
        self.assertEqual(execs, ['Exec="%s" /startup' % os.path.realpath(qv_e2e.QUORVANE)])
        program.press("check box", switch)
        deadline = time.monotonic() + STORE_LIMIT
        while os.path.exists(entry) and time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertFalse(os.path.exists(entry))

        # The entry cannot be written: the user is told, and the setting keeps its new value.
        qv_e2e.read_only(folder)
        program.press("check box", switch)
        program.find("alert", t["settings.autostartFailed"])
        program.screenshot("settings-autostart-failed")
        self.assertTrue(program.find("check box", switch)["checked"])
        self.assertEqual(stored(home).get("autostart"), {"bool": True})
        self.assertFalse(os.path.exists(entry))
        qv_e2e.writable(folder)
        # No tray host runs here: the close-to-tray row says that closing quits.
        program.find("label", t["settings.noTrayClosingQuits"])
        self.assertEqual(program.stop(), 0)

    def test_a_second_computer_sees_the_new_name_and_reaches_the_new_port(self):
        """A shares a folder (chosen in the folder dialog), takes a new name and the port
        that B already uses; B, in another network namespace, then hears A's announcement
        under the new name and reaches A's server on the new port."""
        lan, _ = qv_e2e.lan_of_two("qvset", "10.83.0", self.addCleanup)
        a, home, t = self.start("en", size=TALL, shared_folder=False, netns=lan.host(0))
        b, _, _ = self.start("en", size=TALL, shared_folder=False, netns=lan.host(1),
                             prefs={"alias": "Birch", "port": NEW_PORT})
        panel = step("page tab list", t["common.navigationBar"])
        b.press("page tab", t["browser.browse"], within=[panel])

        music = os.path.join(home, "Music")
        os.makedirs(music)
        a.press("push button", t["settings.addFolder"])
        a.choose_folder(music, t["common.select"])
        a.find("push button", "Music")
        a.press("push button", starts=t["devices.deviceName"])
        a.type_text("Studio", name=t["devices.deviceName"])
        a.press("push button", t["common.confirm"])
        a.find("push button", starts=t["devices.deviceName"], within=[step("panel", t["network.network"])])
        a.press("push button", starts=t["network.portAndDiscovery"])
        a.type_text(str(NEW_PORT), name=t["network.port"])
        a.press("push button", t["common.save"])
        deadline = time.monotonic() + STORE_LIMIT
        while stored(home).get("port") != {"int": NEW_PORT} and time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertEqual(stored(home).get("alias"), {"string": "Studio"})
        self.assertEqual(stored(home).get("port"), {"int": NEW_PORT})

        self.assertTrue(answers_from(lan.host(1), lan.address(0), NEW_PORT))
        self.assertFalse(answers_from(lan.host(1), lan.address(0), OLD_PORT))
        qv_e2e.ask_to_pair(b, "Studio", t, DISCOVERY_LIMIT)
        page = step("dialog", t["devices.pairWithThisDevice"])
        a.find("label", "Birch", within=[page], limit=DISCOVERY_LIMIT)
        a.screenshot("settings-pairing-on-the-new-port")
        self.assertEqual(b.stop(), 0, b.log())
        self.assertEqual(a.stop(), 0, a.log())


if __name__ == "__main__":
    unittest.main()
