#!/usr/bin/python3
"""A GTK 3 application that drags files out, the way GTK programs (file managers,
audio editors) offer them: a window whose whole area is a drag source offering the
files given on the command line as text/uri-list, with the COPY action.

Usage: drag_source.py X Y FILE...   (the window is placed at X, Y, 200 x 200)

Prints "READY" once shown; for each drag "BEGIN", "SENT" each time a drop target asks
for the files, "FAILED <reason>" when GTK reports that the drop failed (no target took
it, the target refused it, ...), and "END" when the drag is over."""

import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def say(line):
    print(line, flush=True)


def main():
    x, y = int(sys.argv[1]), int(sys.argv[2])
    uris = [GLib.filename_to_uri(path, None) for path in sys.argv[3:]]

    window = Gtk.Window(title="Tavri Drag Source")
    window.set_default_size(200, 200)
    window.move(x, y)
    window.connect("destroy", Gtk.main_quit)
    area = Gtk.EventBox()
    window.add(area)

    area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
    area.drag_source_add_uri_targets()
    area.connect("drag-begin", lambda *_: say("BEGIN"))

    def data_get(_widget, _context, data, _info, _time):
        data.set_uris(uris)
        say("SENT")

    def failed(_widget, _context, result):
        say("FAILED %s" % result.value_nick)
        return False

    area.connect("drag-data-get", data_get)
    area.connect("drag-failed", failed)
    area.connect("drag-end", lambda *_: say("END"))

    window.show_all()
    GLib.idle_add(lambda: say("READY"))
    Gtk.main()


if __name__ == "__main__":
    main()
