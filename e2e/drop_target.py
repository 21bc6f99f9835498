"""A small GTK window that takes dropped files, as a file manager or desktop would.

drop_target.py <x> <y> <width> <height> <report file>

It accepts text/uri-list as a copy and, inside the drop handler itself (the moment a real
target reads the files), notes for each dropped URI its path, whether it is a regular file,
its size and its SHA-256, with the drag's offered targets and actions, one JSON line per drop
appended to the report file. It writes "<report file>.ready" once its window is shown.
"""

import hashlib
import json
import os
import sys
import traceback
from urllib.parse import unquote, urlparse

import gtk_window
from gi.repository import Gdk, Gtk  # noqa: E402

URI_LIST = "text/uri-list"
READ_BYTES = 1 << 20


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        while True:
            block = f.read(READ_BYTES)
            if not block:
                break
            digest.update(block)
    return digest.hexdigest()


def describe_uri(uri):
    parsed = urlparse(uri)
    item = {"uri": uri}
    if parsed.scheme != "file":
        return item
    path = unquote(parsed.path)
    item["path"] = path
    item["regular"] = os.path.isfile(path)
    if item["regular"]:
        item["size"] = os.path.getsize(path)
        item["sha256"] = sha256_of(path)
    return item


def main():
    report = sys.argv[5]
    window, area = gtk_window.window_with_area("Drop target", "Drop files here", sys.argv[1:5])
    area.drag_dest_set(Gtk.DestDefaults.ALL, [], Gdk.DragAction.COPY)
    area.drag_dest_set_target_list(gtk_window.uri_targets())

    def received(widget, context, _x, _y, data, _info, time):
        try:
            drop = {
                "uris": [describe_uri(u) for u in data.get_uris() or []],
                "targets": [t.name() for t in context.list_targets()],
                "actions": int(context.get_actions()),
                "copy": int(Gdk.DragAction.COPY),
            }
        except Exception:  # reported to the test, which fails on it
            drop = {"error": traceback.format_exc()}
        with open(report, "a", encoding="utf-8") as f:
            f.write(json.dumps(drop) + "\n")
        Gtk.drag_finish(context, True, False, time)

    area.connect("drag-data-received", received)
    gtk_window.run(window, report + ".ready")


if __name__ == "__main__":
    main()
