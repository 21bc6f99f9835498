"""Driver of the end-to-end tests: the real quorvane program, each on an X display and a
session bus of its own (scripts/test-display), found and driven only through the
accessibility interface by an agent (agent.py) that lives beside it.

One driver can hold several programs, each in a network namespace of its own on one bridge
(Lan), so that a test sees two computers of one LAN.
"""

import ctypes
import hashlib
import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(HERE)
TEST_DISPLAY = os.path.join(SOURCE_DIR, "scripts", "test-display")
I18N_DIR = os.path.join(SOURCE_DIR, "assets", "i18n")
# The interpreter that has the accessibility bindings (python3-pyatspi, gir1.2-atspi-2.0).
PYTHON = "/usr/bin/python3"

# A command that finds nothing fails after this; a program that works answers far sooner.
FIND_LIMIT = 10
START_LIMIT = 30
# Slack over an agent command's own limit before the driver gives up on the agent itself.
REPLY_SLACK = 15
# The display is this much larger than the window: the pointer waits out there, so that no
# control shows it hovering.
POINTER_MARGIN = 8

QUORVANE = os.environ.get("QV_QUORVANE", "")
ARTIFACTS = os.environ.get("QV_ARTIFACTS", "")
VERSION = os.environ.get("QV_VERSION", "")


class E2EError(AssertionError):
    pass


def texts(language):
    """The program's texts of one language, by their dotted keys ("common.about")."""
    with open(os.path.join(I18N_DIR, language + ".json"), encoding="utf-8") as f:
        tree = json.load(f)
    flat = {}

    def add(prefix, node):
        for key, value in node.items():
            if isinstance(value, dict):
                add(prefix + key + ".", value)
            else:
                flat[prefix + key] = value

    add("", tree)
    return flat


# What a first run stores, with its welcome already completed: tests that are not about the
# welcome start on the home page.
INSTALLED = {"version": 1, "primary_color": 0xFF4E62C4, "welcome_completed": True}


def store_preferences(home, values):
    """Stored settings in a program's HOME before it starts, as its settings would write them:
    {"theme_mode": "dark", "multicast_scan": False, "shared_roots_v1": ["{...}"]}. The values
    of an installation whose welcome is completed come with them unless given."""
    values = dict(INSTALLED, **values)
    folder = os.path.join(home, "data", "Quorvane")
    os.makedirs(folder, exist_ok=True)

    def tagged(value):
        if isinstance(value, bool):
            return {"bool": value}
        if isinstance(value, int):
            return {"int": value}
        if isinstance(value, list):
            return {"stringList": value}
        return {"string": value}

    with open(os.path.join(folder, "preferences.json"), "w", encoding="utf-8") as f:
        json.dump({"format": 1, "values": {k: tagged(v) for k, v in values.items()}}, f)


def make_home(root):
    """HOME with the XDG folders of one program."""
    folders = {"HOME": root}
    for variable, sub in (("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                          ("XDG_CACHE_HOME", "cache"), ("XDG_RUNTIME_DIR", "runtime"),
                          ("TMPDIR", "tmp")):
        folders[variable] = os.path.join(root, sub)
        os.makedirs(folders[variable], exist_ok=True)
    os.chmod(folders["XDG_RUNTIME_DIR"], 0o700)
    return folders


def write(path, data):
    """Writes `data` (bytes, or text as UTF-8) to `path`, making its folders."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data.encode() if isinstance(data, str) else data)


def shared_root(path, name, root_id="root-1"):
    """A shared folder as the "shared_roots_v1" preference holds it."""
    return json.dumps({"id": root_id, "displayName": name, "localPath": path,
                       "createdAt": "2026-01-01T00:00:00.000Z", "macBookmark": None})


class Program:
    """One quorvane program with its agent.

    size: the window's size ("1024x768"); the display is made the same size.
    home: a folder for HOME and the XDG folders (default: a new one in the test's TMPDIR).
    netns: a network namespace to run in (default: the test's own).
    hostname: a host name of its own (in a UTS namespace), as another computer has; the
        program's default device name comes from it.
    """

    def __init__(self, name, size="1024x768", home=None, netns=None, env=None, args=(),
                 first_run=False, hostname=None):
        if not QUORVANE:
            raise E2EError("QV_QUORVANE names no program")
        self.name = name
        self.size = size
        self.home = home or tempfile.mkdtemp(prefix="qv-e2e-%s." % name)
        os.makedirs(self.home, exist_ok=True)
        # Without stored settings the program starts as a new installation, with the welcome.
        if not first_run and not os.path.exists(
                os.path.join(self.home, "data", "Quorvane", "preferences.json")):
            store_preferences(self.home, {})
        self.log_path = os.path.join(self.home, "quorvane-%s.log" % name)
        open(self.log_path, "wb").close()
        environment = dict(os.environ)
        environment.pop("DISPLAY", None)
        environment.pop("DBUS_SESSION_BUS_ADDRESS", None)
        environment.update(make_home(self.home))
        environment.update(env or {})
        # Replies come on a pipe of their own: the display's bus services write to stdout.
        reply_read, reply_write = os.pipe()
        width, height = (int(v) for v in size.split("x"))
        display = "%dx%d" % (width + POINTER_MARGIN, height + POINTER_MARGIN)
        command = [TEST_DISPLAY, "--size", display, PYTHON, os.path.join(HERE, "agent.py"),
                   str(reply_write), QUORVANE, self.log_path, size] + list(args)
        if hostname:
            command = ["unshare", "--uts", "sh", "-c", 'hostname "$0" && exec "$@"',
                       hostname] + command
        if netns:
            command = ["ip", "netns", "exec", netns] + command
        with open(self.log_path + ".agent", "wb") as agent_log:
            self.agent = subprocess.Popen(command, env=environment, stdin=subprocess.PIPE,
                                          stdout=agent_log, stderr=subprocess.STDOUT,
                                          pass_fds=(reply_write,), text=True)
        os.close(reply_write)
        self.replies = os.fdopen(reply_read, "r", encoding="utf-8")
        self.exit_code = None

    def request(self, command, **arguments):
        if self.agent.poll() is not None:
            raise E2EError("%s: the agent ended\n%s\n%s" % (self.name, self.agent_log(), self.log()))
        self.agent.stdin.write(json.dumps(dict(arguments, command=command)) + "\n")
        self.agent.stdin.flush()
        line = self.replies.readline()
        if not line:
            raise E2EError("%s: the agent ended during %s\n%s\n%s"
                           % (self.name, command, self.agent_log(), self.log()))
        reply = json.loads(line)
        if "error" in reply:
            raise E2EError("%s: %s: %s\n--- tree ---\n%s\n--- log ---\n%s"
                           % (self.name, command, reply["error"], self.tree_text(), self.log()))
        return reply["ok"]

    def tree_text(self):
        try:
            self.agent.stdin.write(json.dumps({"command": "tree"}) + "\n")
            self.agent.stdin.flush()
            return "\n".join(json.loads(self.replies.readline()).get("ok") or [])
        except (OSError, ValueError, TypeError):
            return "(no tree)"

    def log(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def agent_log(self):
        with open(self.log_path + ".agent", encoding="utf-8", errors="replace") as f:
            return f.read()

    def log_lines(self):
        return self.log().splitlines()

    # Queries: a path of {role, name} steps narrows the search to a part of the window; the
    # last query picks the node. Only nodes on screen count unless showing=False is given.

    def started(self, limit=START_LIMIT):
        return self.request("started", limit=limit)["seconds"]

    def find(self, role=None, name=None, within=(), limit=FIND_LIMIT, **extra):
        return self.request("find", path=list(within), query=query(role, name, **extra),
                            limit=limit)

    def find_all(self, role=None, name=None, within=(), **extra):
        return self.request("find_all", path=list(within), query=query(role, name, **extra),
                            limit=FIND_LIMIT)

    def gone(self, role=None, name=None, within=(), limit=FIND_LIMIT):
        return self.request("gone", path=list(within), query=query(role, name), limit=limit)

    def press(self, role=None, name=None, within=(), limit=FIND_LIMIT, **extra):
        """extra: further query fields (showing=False presses a control scrolled out of view)."""
        return self.request("press", path=list(within), query=query(role, name, **extra),
                            limit=limit)

    def audit(self, within=(), limit=FIND_LIMIT):
        """{checked, problems}: every control shown with a name and an action, every dialog
        with a name (see agent.py)."""
        return self.request("audit", path=list(within), limit=limit)

    def focus(self, role=None, name=None, within=(), limit=FIND_LIMIT, **extra):
        """extra: further query fields (showing=False focuses a control scrolled out of view,
        which then scrolls into view)."""
        return self.request("focus", path=list(within), query=query(role, name, **extra),
                            limit=limit)

    def extents(self, role=None, name=None, within=(), limit=FIND_LIMIT):
        """{x, y, width, height} of a node on the program's display."""
        return self.request("extents", path=list(within), query=query(role, name), limit=limit)

    def type_text(self, text, role="text", name=None, within=(), limit=FIND_LIMIT):
        return self.request("type", path=list(within), query=query(role, name), text=text,
                            limit=limit)

    def texts(self):
        """Every name, description and text of the program's accessibility tree."""
        return self.request("texts")

    def choose_folder(self, path, accept, field="Directory:"):
        """Answers the folder dialog as a screen reader user would: the folder typed into its
        field (named `field`, Qt's own text in the language shown; by the folder's name when
        it lies in the folder the dialog shows), then its accept button (labelled `accept`)."""
        # The first combo box ("Look in:") is named after the folder shown.
        shown = self.find("combo box", within=[step("dialog")])["name"].rstrip("/") + "/"
        typed = path[len(shown):] if path.startswith(shown) else path
        self.answer_file_dialog(typed, accept, field)

    def answer_file_dialog(self, typed, accept, field="File name:"):
        """Answers Qt's file dialog as a screen reader user would: `typed` into its field
        (named `field`, Qt's own text in the language shown), then its accept button
        (labelled `accept`)."""
        dialog = step("dialog")
        self.type_text(typed, name=field, within=[dialog])
        self.press("push button", accept, within=[dialog])
        self.gone("text", field)
        self.focus_main_window()

    def focus_main_window(self):
        """Gives the keyboard back to the main window once a dialog window closed: without a
        window manager nothing else does."""
        self.run_tool("xdotool", "search", "--onlyvisible", "--name", "^Quorvane$",
                      "windowfocus", "--sync", "%1")

    def key(self, keysym):
        return self.request("key", keysym=keysym)

    # The keyboard, as a person uses it: real key events (xdotool) on the program's display,
    # and after each what has the focus (its role, name, states) through AT-SPI.

    def press_key(self, keysym, role=None, name=None, limit=FIND_LIMIT, **extra):
        """Presses `keysym` ("Tab", "space", "ctrl+q"); answers the focused control once it
        matches role, name and `extra` (starts=, checked=...), or once the focus settles when
        nothing is expected."""
        expect = query(role, name, **extra) or None
        return self.request("key_focus", keysym=keysym, expect=expect, limit=limit)

    def focused(self):
        return self.request("focused")

    def tab_round(self, most=60):
        """Every stop of one Tab round from the focused control: {stops, closed}."""
        return self.request("tab_round", most=most)

    def controls_outside(self, within, limit=FIND_LIMIT):
        """The controls shown to a reader outside `within` (a path to a modal layer)."""
        return self.request("showing_controls", path=list(within), limit=limit)

    def take_keyboard(self):
        """Gives the program's window the keyboard, as a window manager would on start."""
        self.find("frame", limit=START_LIMIT)
        self.focus_main_window()

    def screenshot(self, name, settled=True):
        """settled=False takes the picture at once, in the middle of a transition."""
        folder = ARTIFACTS or tempfile.gettempdir()
        os.makedirs(folder, exist_ok=True)
        extra = {} if settled else {"limit": 0}
        return self.request("screenshot", path=os.path.join(folder, name + ".png"), **extra)

    def spawn(self, *argv):
        return self.request("spawn", argv=list(argv))

    def run_tool(self, *argv):
        return self.request("run", argv=list(argv))

    def running(self):
        return self.request("running")

    def pid(self):
        return self.request("pid")

    def wait_exit(self, limit):
        return self.request("wait_exit", limit=limit)

    def stop(self):
        """Ends the program as the desktop would (SIGTERM) and answers its exit code."""
        if self.exit_code is None:
            self.exit_code = self.request("stop")
            self.agent.stdin.close()
            self.agent.wait(REPLY_SLACK)
            self.replies.close()
        return self.exit_code

    def close(self):
        if self.agent.poll() is None:
            try:
                self.stop()
            except (E2EError, OSError, ValueError, subprocess.TimeoutExpired):
                self.agent.kill()
                self.agent.wait()
        self.replies.close()


def query(role=None, name=None, **extra):
    q = dict(extra)
    if role is not None:
        q["role"] = role
    if name is not None:
        q["name"] = name
    return q


def step(role=None, name=None):
    """One step of a `within` path."""
    return query(role, name)


def tab(program, t, name):
    """Chooses the home page's tab `name` in its navigation bar (the side panel or the bottom
    bar, in the language of `t`)."""
    program.press("page tab", name, within=[step("page tab list", t["common.navigationBar"])])


def ask_to_pair(b, a_name, t, limit):
    """B asks to pair with A, found on the LAN by its name (unpaired) within `limit`."""
    b.press(name=a_name + " *", limit=limit)
    question = t["devices.pairWithName"].replace("{name}", a_name)
    b.press("push button", t["devices.sendPairingRequest"], within=[step("dialog", question)])


def pair(a, b, a_name, b_name, t, limit, pairing_limit=None):
    """B asks to pair with A (found on the LAN by its name within `limit`) and A's user
    approves; answers once B lists A as paired (within `pairing_limit`, default `limit`)."""
    pairing_limit = limit if pairing_limit is None else pairing_limit
    ask_to_pair(b, a_name, t, limit)
    page = step("dialog", t["devices.pairWithThisDevice"])
    a.find("label", b_name, within=[page], limit=pairing_limit)
    a.press("push button", t["devices.approve"], within=[page])
    b.find(name=a_name, limit=pairing_limit)


def wait_for(condition, limit, what, log=None, poll=0.05):
    """The first true value of `condition` within `limit` seconds; `what` (a text, or a
    function giving one) says what was awaited when it never comes, followed by `log()` when
    given."""
    deadline = time.monotonic() + limit
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            said = what() if callable(what) else what
            raise E2EError("timed out waiting for %s%s" % (said, "\n" + log() if log else ""))
        time.sleep(poll)


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def run(command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


CLONE_NEWNS = 0x00020000


def private_mounts():
    """Moves this test process (and what it starts from now on) into a mount namespace of its
    own, so that the mounts below never reach the machine. Root ignores file permissions: a
    read-only bind mount is how a test makes a folder unwritable for the program."""
    if os.geteuid() != 0:
        raise unittest.SkipTest("private mounts need root")
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNS) != 0:
        raise OSError(ctypes.get_errno(), "unshare(CLONE_NEWNS) failed")
    run(["mount", "--make-rprivate", "/"])


def read_only(folder):
    """Makes `folder` read-only for every process of this test's mount namespace."""
    run(["mount", "--bind", folder, folder])
    run(["mount", "-o", "remount,bind,ro", folder])


def writable(folder):
    run(["umount", folder])


def namespaces_available():
    if os.geteuid() != 0 or shutil.which("ip") is None:
        return False
    probe = "qve2eprobe%d" % os.getpid()
    made = subprocess.run(["ip", "netns", "add", probe], stderr=subprocess.DEVNULL).returncode == 0
    subprocess.run(["ip", "netns", "del", probe], stderr=subprocess.DEVNULL)
    return made


# Two computers of a LAN, as the tests between two programs make them.
TWO_SIZE = "1024x700"


def lan_of_two(tag, subnet, cleanup):
    """A LAN of two hosts (removed through `cleanup`, a test's addCleanup or addClassCleanup)
    and a new HOME folder for the program of each, "a" and "b". Skips the test where network
    namespaces cannot be made."""
    if not namespaces_available():
        raise unittest.SkipTest("network namespaces need root")
    lan = Lan(tag, subnet, 2)
    cleanup(lan.close)
    root = tempfile.mkdtemp(prefix="qv-e2e-%s." % tag)
    return lan, [os.path.join(root, "a"), os.path.join(root, "b")]


def start_on_lan(lan, homes, i, t, cleanup, size=TWO_SIZE):
    """The program of host `i` ("a" or "b"), closed through `cleanup`; answers once it shows
    its home page with the browse tab chosen."""
    program = Program("ab"[i], size=size, netns=lan.host(i), home=homes[i])
    cleanup(program.close)
    program.started()
    program.find("page tab", t["browser.browse"], selected=True)
    return program


class Lan:
    """Network namespaces joined by a bridge: host i has eth0 with <subnet>.<i + 1>/24.

    Names carry the process id, so parallel runs never share one; everything made here is
    removed on close, and namespaces left by a run that died are removed by the next one.
    """

    def __init__(self, tag, subnet, hosts):
        self.prefix = "%s%dh" % (tag, os.getpid())
        self.subnet = subnet
        self.tag = tag
        self.hosts = 0
        self._remove_abandoned()
        bridge = self.bridge_namespace()
        run(["ip", "netns", "add", bridge])
        run(["ip", "-n", bridge, "link", "add", "br0", "type", "bridge"])
        # Without snooping the bridge floods multicast as a plain LAN switch would.
        run(["ip", "-n", bridge, "link", "set", "br0", "type", "bridge", "mcast_snooping", "0"])
        run(["ip", "-n", bridge, "link", "set", "br0", "up"])
        for _ in range(hosts):
            self.add_host()

    def bridge_namespace(self):
        return self.prefix + "br"

    def host(self, i):
        return self.prefix + str(i)

    def address(self, i):
        return "%s.%d" % (self.subnet, i + 1)

    def add_host(self):
        i = self.hosts
        ns, bridge, port = self.host(i), self.bridge_namespace(), "p%d" % i
        run(["ip", "netns", "add", ns])
        run(["ip", "-n", bridge, "link", "add", port, "type", "veth", "peer", "name", "eth0",
             "netns", ns])
        run(["ip", "-n", bridge, "link", "set", port, "master", "br0", "up"])
        run(["ip", "-n", ns, "addr", "add", self.address(i) + "/24", "dev", "eth0"])
        run(["ip", "-n", ns, "link", "set", "eth0", "up"])
        run(["ip", "-n", ns, "link", "set", "lo", "up"])
        self.hosts = i + 1
        return i

    def close(self):
        for name in [self.host(i) for i in range(self.hosts)] + [self.bridge_namespace()]:
            subprocess.run(["ip", "netns", "del", name], stderr=subprocess.DEVNULL)
        self.hosts = 0

    def _remove_abandoned(self):
        try:
            names = os.listdir("/run/netns")
        except FileNotFoundError:
            return
        for name in names:
            if not name.startswith(self.tag):
                continue
            digits = name[len(self.tag):].split("h", 1)[0]
            if digits.isdigit() and not os.path.exists("/proc/" + digits):
                subprocess.run(["ip", "netns", "del", name], stderr=subprocess.DEVNULL)


# What Orca says is read from its debug log, one "SPEECH OUTPUT: '...'" line per utterance.
ORCA_START_LIMIT = 30
ORCA_QUIET = 0.8
ORCA_SPEECH_LIMIT = 6


class Orca:
    """Debian's Orca on a program's display and bus, with a settings folder of its own and its
    debug log on. No speech server is installed: its speech goes to the log only."""

    def __init__(self, program):
        self.folder = tempfile.mkdtemp(prefix="qv-orca.")
        self.log_path = os.path.join(self.folder, "orca-debug.out")
        prefs = os.path.join(self.folder, "prefs")
        os.makedirs(prefs)
        # No echo of the keys pressed: what is spoken is what the program says.
        quiet = {"enableKeyEcho": False, "enableModifierKeys": False,
                 "enableFunctionKeys": False, "enableActionKeys": False,
                 "enableNavigationKeys": False, "enableEchoByCharacter": False,
                 "enableEchoByWord": False, "presentToolTips": False}
        with open(os.path.join(prefs, "user-settings.conf"), "w", encoding="utf-8") as f:
            json.dump({"general": dict(quiet, startingProfile=["Default", "default"]),
                       "profiles": {"default": dict(quiet, profile=["Default", "default"])},
                       "pronunciations": {}, "keybindings": {}}, f)
        self.program = program
        self.pid = program.spawn(PYTHON, os.path.join(HERE, "orca_launcher.py"), "-u", prefs,
                                 "--debug-file", self.log_path)
        self.offset = 0
        wait_for(lambda: "SPEECH OUTPUT" in self.log_text(), ORCA_START_LIMIT,
                 "Orca to start speaking", self.log_tail)
        self.spoken()

    def log_text(self):
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def log_tail(self):
        return self.log_text()[-4000:]

    @staticmethod
    def utterances(text):
        # A line is "SPEECH OUTPUT: '<text>'" followed by a voice and its settings
        # ("{'established': ...}" or "None").
        said = []
        for line in text.splitlines():
            marker = line.find("SPEECH OUTPUT: '")
            if marker < 0:
                continue
            rest = line[marker + len("SPEECH OUTPUT: '"):]
            end = max(rest.rfind("'{"), rest.rfind("'None"), rest.rfind("' voice="))
            said.append(rest[:end] if end >= 0 else rest.rstrip("'"))
        return said

    def stop(self):
        """Ends this Orca (by its process id); what it said stays in its log."""
        self.program.run_tool("kill", str(self.pid))

    def keep_log(self, path):
        """Copies Orca's debug log to `path` (an artefact: why it said what it said)."""
        if os.path.exists(self.log_path):
            shutil.copyfile(self.log_path, path)

    def drain(self):
        """What Orca said since the last call, without waiting."""
        text = self.log_text()
        new, self.offset = text[self.offset:], len(text)
        return [u for u in self.utterances(new) if u.strip()]

    def spoken(self, quiet=ORCA_QUIET, limit=ORCA_SPEECH_LIMIT, until=None):
        """What Orca said since the last call, once it has been quiet for `quiet` seconds
        (and, when given, has said `until`), at most `limit` seconds of waiting; blank
        utterances left out."""
        deadline = time.monotonic() + limit
        size = len(self.log_text())
        since = time.monotonic()
        while time.monotonic() < deadline:
            time.sleep(0.1)
            text = self.log_text()
            now = len(text)
            if now != size:
                size, since = now, time.monotonic()
            elif time.monotonic() - since >= quiet and size > self.offset:
                if until is None or until in " ".join(self.utterances(text[self.offset:])):
                    break
        text = self.log_text()
        new, self.offset = text[self.offset:], len(text)
        return [u for u in self.utterances(new) if u.strip()]
