"""What the stand-in services on the tests' session bus share: the connection,
owning their well-known name, the ready file, the JSON record of calls, and a
main loop that ends on SIGTERM, SIGINT or the bus going away."""

import json
import os
import signal
import sys
import threading
import time

import gi

gi.require_version("Gio", "2.0")
gi.require_version("GLib", "2.0")
from gi.repository import Gio, GLib  # noqa: E402


def add_arguments(parser):
    """The options every service takes: --address and --ready-file."""
    parser.add_argument("--address", default=os.environ.get("DBUS_SESSION_BUS_ADDRESS"),
                        help="bus address (default: $DBUS_SESSION_BUS_ADDRESS)")
    parser.add_argument("--ready-file", help="written once the name is owned")


def connect(parser, args):
    """A connection to the bus that args.address names."""
    if not args.address:
        parser.error("no bus address: give --address or set DBUS_SESSION_BUS_ADDRESS")
    connection = Gio.DBusConnection.new_for_address_sync(
        args.address,
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)
    connection.set_exit_on_close(False)
    return connection


def interfaces(xml):
    """The interfaces of a D-Bus introspection document, by name."""
    return {interface.name: interface for interface in Gio.DBusNodeInfo.new_for_xml(xml).interfaces}


def serve(connection, bus_name, ready_file=None, on_owned=None):
    """Owns bus_name (without queueing), calls on_owned, writes ready_file, and
    serves until SIGTERM, SIGINT or the connection closes. Returns the exit
    status: 1 when the name could not be owned."""
    loop = GLib.MainLoop()
    status = 0
    owned = False

    def acquired(_connection, _name):
        nonlocal owned
        owned = True
        if on_owned:
            on_owned()
        if ready_file:
            partial = f"{ready_file}.partial"
            with open(partial, "w", encoding="utf-8") as file:
                file.write(f"{os.getpid()}\n")
            os.replace(partial, ready_file)

    def lost(_connection, name):
        nonlocal status
        loop.quit()
        if owned:
            return  # the bus went away
        print(f"{os.path.basename(sys.argv[0])}: could not own {name}", file=sys.stderr, flush=True)
        status = 1

    owner = Gio.bus_own_name_on_connection(connection, bus_name, Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
                                           acquired, lost)
    for signal_number in (signal.SIGTERM, signal.SIGINT):
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal_number, loop.quit)
    connection.connect("closed", lambda *_: loop.quit())
    loop.run()
    Gio.bus_unown_name(owner)
    return status


class CallRecord:
    """Appends one JSON line per record, stamped with time.monotonic(), to a file."""

    def __init__(self, path):
        self._file = open(path, "a", encoding="utf-8")
        self._lock = threading.Lock()

    def write(self, record):
        record["t"] = time.monotonic()
        with self._lock:
            self._file.write(json.dumps(record, ensure_ascii=False) + "\n")
            self._file.flush()
