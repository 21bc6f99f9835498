"""A small GTK window that files are dragged from, as from a file manager.

drag_source.py <x> <y> <width> <height> <ready file> <path>...

A press on the window and a pull start a drag that offers the paths as file URIs
(text/uri-list) for a copy. It writes the ready file once its window is shown, and
"<ready file>.got" when a target has read the URIs.
"""

import sys
from urllib.parse import quote

import gtk_window
from gi.repository import Gdk  # noqa: E402


def main():
    ready = sys.argv[5]
    uris = ["file://" + quote(path) for path in sys.argv[6:]]
    window, area = gtk_window.window_with_area("Drag source", "Drag files from here",
                                               sys.argv[1:5])
    area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
    area.drag_source_set_target_list(gtk_window.uri_targets())

    def data_get(_widget, _context, data, _info, _time):
        data.set_uris(uris)
        with open(ready + ".got", "w", encoding="utf-8") as f:
            f.write("got\n")

    area.connect("drag-data-get", data_get)
    gtk_window.run(window, ready)


if __name__ == "__main__":
    main()
