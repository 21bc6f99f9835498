"""One program under test, driven through the accessibility interface.

Runs inside the program's own display and session bus (scripts/test-display), starts the
program there and answers commands from the driver (qv_e2e.py), one JSON object a line on
stdin and stdout. Every command that looks for something polls the accessibility tree until
its deadline, so nothing waits a fixed time.
"""

import json
import os
import signal
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Atspi, Gdk  # noqa: E402

POLL_SECONDS = 0.05
# A key press with nothing expected: the focus counts as settled once it stood this long.
FOCUS_SETTLE_SECONDS = 0.25
FIND_SECONDS = 10
REGISTER_LIMIT_SECONDS = 30
EXIT_LIMIT_SECONDS = 10
# A screenshot waits for the picture to stand still, at most this long.
SETTLE_LIMIT_SECONDS = 3
SETTLE_POLL_SECONDS = 0.15
# Deep enough for the window's whole tree; a guard against a cycle in a broken tree.
MAX_DEPTH = 40


def activate_accessibility_bus():
    """Starts the accessibility bus on the private session bus before the program looks.

    Qt asks the session bus whether org.a11y.Bus runs when it starts; a bus that is only
    activatable counts as absent, so the program would never register.
    """
    subprocess.run(
        ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
         "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
        check=True, stdout=subprocess.DEVNULL)


def park_pointer(size):
    """Moves the pointer beside the window (the display is larger), where it hovers nothing."""
    width, height = (int(v) for v in size.split("x"))
    display = Gdk.Display.get_default()
    pointer = display.get_default_seat().get_pointer()
    pointer.warp(display.get_default_screen(), width + 2, height + 2)
    display.flush()


def showing(node):
    states = node.get_state_set()
    return states.contains(Atspi.StateType.SHOWING) and states.contains(Atspi.StateType.VISIBLE)


def describe(node):
    states = node.get_state_set()
    info = {
        "role": node.get_role_name(),
        "name": node.get_name() or "",
        "description": node.get_description() or "",
        "showing": showing(node),
        "selected": states.contains(Atspi.StateType.SELECTED),
        "focused": states.contains(Atspi.StateType.FOCUSED),
        "enabled": states.contains(Atspi.StateType.ENABLED),
        "checked": states.contains(Atspi.StateType.CHECKED),
    }
    text = node.get_text_iface()
    if text is not None:
        info["text"] = text.get_text(0, text.get_character_count())
    component = node.get_component_iface()
    if component is not None:
        box = component.get_extents(Atspi.CoordType.SCREEN)
        info["box"] = [box.x, box.y, box.width, box.height]
    return info


def walk(node, depth=0):
    if node is None or depth > MAX_DEPTH:
        return
    yield node
    try:
        count = node.get_child_count()
    except gi.repository.GLib.Error:
        return
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except gi.repository.GLib.Error:
            continue
        yield from walk(child, depth + 1)


def actions_of(node):
    """The node's action interface and the names of its actions."""
    action = node.get_action_iface()
    names = [action.get_action_name(i) for i in range(action.get_n_actions())] if action else []
    return action, names


def matches(node, query):
    try:
        if "role" in query and node.get_role_name() != query["role"]:
            return False
        if "name" in query and (node.get_name() or "") != query["name"]:
            return False
        # A row named with the value it shows ("Language, English") is found by its title.
        if "starts" in query and not (node.get_name() or "").startswith(query["starts"]):
            return False
        if query.get("showing", True) and not showing(node):
            return False
        if "selected" in query and (
                node.get_state_set().contains(Atspi.StateType.SELECTED) != query["selected"]):
            return False
        if "checked" in query and (
                node.get_state_set().contains(Atspi.StateType.CHECKED) != query["checked"]):
            return False
        # A closed popup stays "showing" to the bus until its parent changes: the focused
        # one is the one open.
        if "focused" in query and (
                node.get_state_set().contains(Atspi.StateType.FOCUSED) != query["focused"]):
            return False
    except gi.repository.GLib.Error:
        return False  # the node went away while we looked
    return True


# Roles a person acts on: each needs a name to be found by and an action to be used with.
CONTROL_ROLES = {"push button", "toggle button", "check box", "radio button", "page tab",
                 "menu item", "check menu item", "radio menu item", "combo box", "slider",
                 "spin button", "dial", "link", "list item"}
# Roles a screen reader announces when they open: each needs a name.
WINDOW_ROLES = {"dialog", "alert", "file chooser"}


class Agent:
    def __init__(self, program, args, log_path, size):
        activate_accessibility_bus()
        env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        command = [program] + args
        # A test of the window's own placement lets the program choose its geometry.
        if size and not os.environ.get("QV_E2E_OWN_GEOMETRY"):
            # Without a window manager the program's own window size is the one shown.
            command += ["-qwindowgeometry", size + "+0+0"]
        self.helpers = []
        # A helper that must be on the bus before the program starts (a tray watcher): started
        # first, and waited for until it writes its ready file.
        before = os.environ.get("QV_E2E_BEFORE")
        if before:
            argv = json.loads(before)
            self.helpers.append(subprocess.Popen(argv, stdout=subprocess.DEVNULL,
                                                 stderr=subprocess.DEVNULL))
            ready = os.environ["QV_E2E_BEFORE_READY"]
            deadline = time.monotonic() + REGISTER_LIMIT_SECONDS
            while not os.path.exists(ready) and time.monotonic() < deadline:
                time.sleep(POLL_SECONDS)
        self.log = open(log_path, "ab")
        self.started = time.monotonic()
        self.process = subprocess.Popen(command, env=env, stdout=self.log, stderr=subprocess.STDOUT)
        self.app = None
        self.size = size

    def application(self, deadline):
        """The program's node on the accessibility bus, matched by its process id."""
        desktop = Atspi.get_desktop(0)
        while self.app is None:
            for i in range(desktop.get_child_count()):
                app = desktop.get_child_at_index(i)
                try:
                    if app is not None and app.get_process_id() == self.process.pid:
                        self.app = app
                except gi.repository.GLib.Error:
                    pass
            if self.app is None:
                if self.process.poll() is not None:
                    raise RuntimeError("the program ended with %d" % self.process.returncode)
                if time.monotonic() > deadline:
                    raise TimeoutError("the program did not register on the accessibility bus")
                time.sleep(POLL_SECONDS)
        return self.app

    def scope(self, path, deadline):
        node = self.application(deadline)
        for query in path:
            node = next((n for n in walk(node) if matches(n, query)), None)
            if node is None:
                return None
        return node

    def find_all(self, path, query, deadline):
        root = self.scope(path, deadline)
        return [] if root is None else [n for n in walk(root) if n is not root and matches(n, query)]

    def wait_for(self, path, query, deadline):
        while True:
            found = self.find_all(path, query, deadline)
            if found:
                return found[0]
            if time.monotonic() > deadline:
                raise TimeoutError("nothing matches %s in %s" % (query, path))
            time.sleep(POLL_SECONDS)

    # ---- commands ----

    def cmd_started(self, limit):
        self.application(time.monotonic() + limit)
        return {"seconds": time.monotonic() - self.started}

    def cmd_find(self, path, query, limit):
        return describe(self.wait_for(path, query, time.monotonic() + limit))

    def cmd_find_all(self, path, query, limit):
        deadline = time.monotonic() + limit
        found = self.find_all(path, query, deadline)
        return [describe(n) for n in found]

    def cmd_gone(self, path, query, limit):
        deadline = time.monotonic() + limit
        while self.find_all(path, query, deadline):
            if time.monotonic() > deadline:
                raise TimeoutError("still there: %s" % query)
            time.sleep(POLL_SECONDS)
        return True

    def cmd_press(self, path, query, limit):
        """Presses a control as a screen reader user would: by its press action, or, where
        the control offers none (Qt's tabs), by focusing it and pressing space."""
        deadline = time.monotonic() + limit
        node = self.wait_for(path, query, deadline)
        action, names = actions_of(node)
        for wanted in ("Press", "Toggle"):
            if wanted in names:
                action.do_action(names.index(wanted))
                return wanted
        self.focus_node(node, query, deadline)
        self.cmd_key("space")
        return "space"

    def focus_node(self, node, query, deadline):
        action, names = actions_of(node)
        if "SetFocus" in names:
            action.do_action(names.index("SetFocus"))
        else:
            component = node.get_component_iface()
            if component is None or not component.grab_focus():
                raise RuntimeError("%s takes no focus" % query)
        while not node.get_state_set().contains(Atspi.StateType.FOCUSED):
            if time.monotonic() > deadline:
                raise TimeoutError("%s did not take the focus" % query)
            time.sleep(POLL_SECONDS)

    def cmd_focus(self, path, query, limit):
        deadline = time.monotonic() + limit
        self.focus_node(self.wait_for(path, query, deadline), query, deadline)
        return True

    def cmd_extents(self, path, query, limit):
        """Where a node lies on the screen, for a pointer gesture (a drag) aimed at it."""
        node = self.wait_for(path, query, time.monotonic() + limit)
        box = node.get_component_iface().get_extents(Atspi.CoordType.SCREEN)
        return {"x": box.x, "y": box.y, "width": box.width, "height": box.height}

    def cmd_type(self, path, query, text, limit):
        """Types into a text field as a user would: focus it, erase what it holds, type."""
        deadline = time.monotonic() + limit
        node = self.wait_for(path, query, deadline)
        self.focus_node(node, query, deadline)
        field = node.get_text_iface()
        held = field.get_character_count() if field is not None else 0
        self.cmd_key("End")
        for _ in range(held):
            self.cmd_key("BackSpace")
        Atspi.generate_keyboard_event(0, text, Atspi.KeySynthType.STRING)
        return True

    def cmd_audit(self, path, limit):
        """Every control shown under `path` with a name and an action, every dialog with a
        name: the problems found, and how many nodes were checked."""
        root = self.scope(path, time.monotonic() + limit)
        if root is None:
            raise TimeoutError("nothing matches %s" % path)
        problems = []
        checked = 0
        for node in walk(root):
            try:
                if not showing(node):
                    continue
                role = node.get_role_name()
                name = (node.get_name() or "").strip()
                states = node.get_state_set()
                field = role in ("text", "password text") and states.contains(
                    Atspi.StateType.EDITABLE)
                if role in WINDOW_ROLES:
                    checked += 1
                    if not name:
                        problems.append(dict(self.where(node), role=role, problem="no name"))
                # Qt calls every Page a page tab: only the tabs of a tab list are controls.
                if role == "page tab" and node.get_parent().get_role_name() != "page tab list":
                    continue
                if role in CONTROL_ROLES or field:
                    checked += 1
                    _, actions = actions_of(node)
                    # Qt gives every focusable node "SetFocus": a control needs one that
                    # operates it; a field is operated by typing once focused.
                    if not field:
                        actions = [a for a in actions if a != "SetFocus"]
                    if not name:
                        problems.append(dict(self.where(node), role=role, problem="no name",
                                             description=node.get_description() or ""))
                    if not actions:
                        problems.append(dict(self.where(node), role=role, name=name,
                                             problem="no action"))
            except gi.repository.GLib.Error:
                pass  # the node went away while we looked
        return {"checked": checked, "problems": problems}

    @staticmethod
    def where(node):
        """Where a node sits, for a problem report: its nearest named ancestors and its box."""
        chain = []
        parent = node.get_parent()
        while parent is not None and len(chain) < 3:
            if parent.get_name():
                chain.append("%s %r" % (parent.get_role_name(), parent.get_name()))
            parent = parent.get_parent()
        component = node.get_component_iface()
        box = component.get_extents(Atspi.CoordType.SCREEN) if component else None
        return {"within": chain, "box": [box.x, box.y, box.width, box.height] if box else []}

    def cmd_key(self, keysym):
        Atspi.generate_keyboard_event(Gdk.keyval_from_name(keysym), None,
                                      Atspi.KeySynthType.SYM)
        return True

    # ---- the keyboard, as a person uses it ----

    def focused_node(self):
        """The control that has the keyboard focus: the deepest focused node (Qt also marks
        the focus scopes around it focused)."""
        found = None
        for node in walk(self.application(time.monotonic())):
            try:
                if node.get_state_set().contains(Atspi.StateType.FOCUSED) and showing(node):
                    found = node
            except gi.repository.GLib.Error:
                pass
        return found

    def cmd_focused(self):
        node = self.focused_node()
        return describe(node) if node is not None else None

    def cmd_key_focus(self, keysym, expect, limit):
        """Presses `keysym` (an xdotool key name, "ctrl+q") on the program's display with a real
        key event, then answers what has the focus: once it matches `expect` (a query), or,
        with no expectation, once the focus stood still for a moment."""
        done = subprocess.run(["xdotool", "key", "--clearmodifiers", keysym],
                              capture_output=True, text=True, timeout=limit)
        if done.returncode != 0:
            raise RuntimeError("xdotool: %s" % done.stderr)
        deadline = time.monotonic() + limit
        previous, stable_since = None, time.monotonic()
        while True:
            node = self.focused_node()
            info = describe(node) if node is not None else None
            if expect:
                if node is not None and matches(node, expect):
                    return info
            else:
                key = json.dumps(info, sort_keys=True)
                if key != previous:
                    previous, stable_since = key, time.monotonic()
                elif time.monotonic() - stable_since >= FOCUS_SETTLE_SECONDS:
                    return info
            if time.monotonic() > deadline:
                raise TimeoutError("after %s the focus is on %s, not %s" % (keysym, info, expect))
            time.sleep(POLL_SECONDS)

    def cmd_tab_round(self, most):
        """Tab from the focused control until the focus comes back to it (or `most` stops):
        every stop on the way, in order."""
        first = self.cmd_focused()
        stops = []
        for _ in range(most):
            stop = self.cmd_key_focus("Tab", None, FIND_SECONDS)
            if stop == first or (stop is not None and first is not None and
                                 stop.get("box") == first.get("box") and
                                 stop["name"] == first["name"] and stop["role"] == first["role"]):
                return {"stops": stops, "closed": True}
            stops.append(stop)
        return {"stops": stops, "closed": False}

    def cmd_showing_controls(self, path, limit):
        """The controls shown to a reader outside the node of `path` (a modal layer): a layer
        that is really modal leaves none."""
        deadline = time.monotonic() + limit
        inside = set()
        layer = self.scope(path, deadline)
        if layer is None:
            raise TimeoutError("nothing matches %s" % path)
        for node in walk(layer):
            inside.add(hash(node))
        outside = []
        for node in walk(self.application(deadline)):
            try:
                if hash(node) in inside or not showing(node):
                    continue
                role = node.get_role_name()
                if role in CONTROL_ROLES and not (role == "page tab" and
                                                  node.get_parent().get_role_name() != "page tab list"):
                    outside.append({"role": role, "name": node.get_name() or ""})
            except gi.repository.GLib.Error:
                pass
        return outside

    def cmd_tree(self):
        lines = []
        for node in walk(self.application(time.monotonic())):
            try:
                if showing(node):
                    lines.append("%s: %r" % (node.get_role_name(), node.get_name()))
            except gi.repository.GLib.Error:
                pass
        return lines

    def cmd_texts(self):
        """Every text the tree offers a reader, shown or not: names, descriptions and the
        contents of text nodes."""
        texts = []
        for node in walk(self.application(time.monotonic())):
            try:
                role, shown = node.get_role_name(), showing(node)
                for kind, value in (("name", node.get_name()),
                                    ("description", node.get_description())):
                    if value:
                        texts.append({"role": role, "kind": kind, "text": value,
                                      "showing": shown})
                field = node.get_text_iface()
                if field is not None:
                    value = field.get_text(0, field.get_character_count())
                    if value:
                        texts.append({"role": role, "kind": "text", "text": value,
                                      "showing": shown})
            except gi.repository.GLib.Error:
                pass
        return texts

    def cmd_screenshot(self, path, limit=SETTLE_LIMIT_SECONDS):
        """Saves the window once two captures in a row are the same: transitions have ended."""
        width, height = (int(v) for v in self.size.split("x"))
        root = Gdk.get_default_root_window()
        deadline = time.monotonic() + limit
        previous = None
        while True:
            pixbuf = Gdk.pixbuf_get_from_window(root, 0, 0, width, height)
            if pixbuf is None:
                raise RuntimeError("could not capture the display")
            pixels = pixbuf.get_pixels()
            if pixels == previous or time.monotonic() > deadline:
                break
            previous = pixels
            time.sleep(SETTLE_POLL_SECONDS)
        if not pixbuf.savev(path, "png", [], []):
            raise RuntimeError("could not save " + path)
        return path

    def cmd_spawn(self, argv):
        """Starts a helper on the program's display and bus (a window manager, a tray host);
        it is stopped when the agent ends."""
        self.helpers.append(subprocess.Popen(argv, stdout=subprocess.DEVNULL,
                                             stderr=subprocess.DEVNULL))
        return self.helpers[-1].pid

    def cmd_run(self, argv, limit=10):
        """Runs a tool on the program's display (xdotool, wmctrl) and answers its output."""
        done = subprocess.run(argv, capture_output=True, text=True, timeout=limit)
        return {"code": done.returncode, "out": done.stdout, "err": done.stderr}

    def cmd_pid(self):
        return self.process.pid

    def cmd_running(self):
        return self.process.poll() is None

    def cmd_wait_exit(self, limit):
        """The program's exit code once it ended within the limit, else None."""
        try:
            return self.process.wait(limit)
        except subprocess.TimeoutExpired:
            return None

    def cmd_stop(self, limit=EXIT_LIMIT_SECONDS):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            return self.process.wait(limit)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise TimeoutError("the program did not end within %s s" % limit)


def main():
    replies, program, log_path, size = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    Gdk.init([])
    park_pointer(size)
    agent = Agent(program, sys.argv[5:], log_path, size)
    out = os.fdopen(replies, "w", encoding="utf-8")
    try:
        for line in sys.stdin:
            request = json.loads(line)
            command = getattr(agent, "cmd_" + request.pop("command"))
            try:
                reply = {"ok": command(**request)}
            except Exception as error:  # reported to the driver, which fails the test
                reply = {"error": "%s: %s" % (type(error).__name__, error)}
            out.write(json.dumps(reply) + "\n")
            out.flush()
            if command == agent.cmd_stop:
                break
    finally:
        if agent.process.poll() is None:
            agent.process.kill()
            agent.process.wait()
        for helper in agent.helpers:
            if helper.poll() is None:
                helper.terminate()
                helper.wait()


if __name__ == "__main__":
    main()
