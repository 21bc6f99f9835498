"""A small GTK window that files are dragged from, as from a file manager.

drag_source.py <x> <y> <width> <height> <ready file> <path>...

A press on the window and a pull start a drag that offers the paths as file URIs
(text/uri-list) for a copy. It writes the ready file once its window is shown, and
"<ready file>.got" when a target has read the URIs.
"""

import sys
from urllib.parse import quote

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def main():
    x, y, width, height = (int(v) for v in sys.argv[1:5])
    ready = sys.argv[5]
    uris = ["file://" + quote(path) for path in sys.argv[6:]]

    window = Gtk.Window(title="Drag source")
    window.set_decorated(False)
    window.set_default_size(width, height)
    window.move(x, y)
    area = Gtk.EventBox()
    area.add(Gtk.Label(label="Drag files from here"))
    window.add(area)

    area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
    targets = Gtk.TargetList.new([])
    targets.add_uri_targets(0)
    area.drag_source_set_target_list(targets)

    def data_get(_widget, _context, data, _info, _time):
        data.set_uris(uris)
        with open(ready + ".got", "w", encoding="utf-8") as f:
            f.write("got\n")

    area.connect("drag-data-get", data_get)

    def shown(*_args):
        with open(ready, "w", encoding="utf-8") as f:
            f.write("ready\n")
        return False

    window.connect("map-event", shown)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 15, Gtk.main_quit)
    Gtk.main()


if __name__ == "__main__":
    main()
