#!/usr/bin/python3
"""Another program's drag source for the drop tests: a small window at the
place given that offers, when dragged from, either files and addresses
(text/uri-list, as a file manager does) or text (text/plain).

    drag_source.py --at X,Y (--uri URI ... | --text TEXT)

Prints "shown" once its window is on screen, "began" when a drag starts and
"accepted" each time the window under the pointer says it takes the drag,
one line each, so the test knows when its XTest presses and motion got there.
"""

import argparse
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--at", required=True, help="X,Y of the window's top-left corner")
    parser.add_argument("--uri", action="append", default=[], help="an address offered as text/uri-list")
    parser.add_argument("--text", help="text offered as text/plain")
    args = parser.parse_args()

    window = Gtk.Window(title="drag source")
    window.set_default_size(160, 100)
    window.move(*(int(v) for v in args.at.split(",")))
    area = Gtk.EventBox()
    area.add(Gtk.Label(label="drag me"))
    window.add(area)

    targets = Gtk.TargetList.new([])
    if args.uri:
        targets.add_uri_targets(0)
    else:
        targets.add_text_targets(0)
    area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
    area.drag_source_set_target_list(targets)

    def on_data_get(_widget, _context, selection, _info, _time):
        if args.uri:
            selection.set_uris(args.uri)
        else:
            selection.set_text(args.text, -1)

    area.connect("drag-data-get", on_data_get)
    def on_begin(_widget, context):
        print("began", flush=True)
        context.connect("action-changed", lambda _context, action: action and print("accepted", flush=True))

    area.connect("drag-begin", on_begin)
    window.connect("map-event", lambda *_: print("shown", flush=True))
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    sys.exit(main())
