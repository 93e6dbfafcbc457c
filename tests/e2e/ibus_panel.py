"""A stand-in ibus panel: the client of ibus that draws the candidate and
preedit windows. It records, one JSON line each, where ibus tells it the
caret of the focused text field is (in screen coordinates), which is where a
real panel puts those windows.

Usage: ibus_panel.py --record FILE --ready-file FILE  (ibus found through
IBUS_ADDRESS or the usual address file)."""

import argparse
import json
import signal
import sys

import gi

gi.require_version("IBus", "1.0")
from gi.repository import GLib, IBus  # noqa: E402


class RecordingPanel(IBus.PanelService):

    def __init__(self, connection, record):
        super().__init__(connection=connection, object_path=IBus.PATH_PANEL)
        self.record = record

    def do_set_cursor_location(self, x, y, width, height):
        with open(self.record, "a", encoding="utf-8") as record:
            record.write(json.dumps({"x": x, "y": y, "width": width, "height": height}) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--record", required=True)
    parser.add_argument("--ready-file", required=True)
    args = parser.parse_args()

    IBus.init()
    bus = IBus.Bus()
    if not bus.is_connected():
        sys.exit("ibus_panel: ibus is not running")
    panel = RecordingPanel(bus.get_connection(), args.record)
    if bus.request_name(IBus.SERVICE_PANEL, IBus.BusNameFlag.REPLACE_EXISTING) == 0:
        sys.exit("ibus_panel: cannot own the panel's name")
    loop = GLib.MainLoop()
    for signum in (signal.SIGTERM, signal.SIGINT):
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signum, loop.quit)
    bus.connect("disconnected", lambda _bus: loop.quit())
    with open(args.ready_file, "w", encoding="utf-8"):
        pass
    loop.run()
    del panel


if __name__ == "__main__":
    main()
