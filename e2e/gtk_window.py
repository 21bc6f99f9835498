"""What the small GTK windows of the end-to-end tests share (drag_source.py, drop_target.py):
an undecorated window at a place of the display that holds one labelled area, the URI-list
targets of a drag, and a main loop that writes a ready file once the window is shown and
ends on SIGTERM."""

import signal

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


def window_with_area(title, label, geometry):
    """The window at `geometry` (x, y, width and height, as the command line gives them) and
    the labelled area that fills it."""
    x, y, width, height = (int(v) for v in geometry)
    window = Gtk.Window(title=title)
    window.set_decorated(False)
    window.set_default_size(width, height)
    window.move(x, y)
    area = Gtk.EventBox()
    area.add(Gtk.Label(label=label))
    window.add(area)
    return window, area


def uri_targets():
    targets = Gtk.TargetList.new([])
    targets.add_uri_targets(0)
    return targets


def run(window, ready):
    """Shows the window and runs until it closes or the process is asked to end; `ready` is
    written once the window is shown."""
    def shown(*_args):
        with open(ready, "w", encoding="utf-8") as f:
            f.write("ready\n")
        return False

    window.connect("map-event", shown)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, Gtk.main_quit)
    Gtk.main()
