#!/usr/bin/python3
"""Recording desktop notification server for a private session bus.

Owns org.freedesktop.Notifications on the bus named by --address (default:
$DBUS_SESSION_BUS_ADDRESS) and appends one JSON line per call to the --record
file: every Notify with all of its arguments (hints with their D-Bus types),
the id it returned and the caller's unique bus name, and every
CloseNotification. Nothing is shown. Writes --ready-file once the name is
owned. Ends on SIGTERM or SIGINT.
"""

import argparse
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

BUS_NAME = "org.freedesktop.Notifications"
OBJECT_PATH = "/org/freedesktop/Notifications"
INTERFACE_XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" name="app_name" direction="in"/>
      <arg type="u" name="replaces_id" direction="in"/>
      <arg type="s" name="app_icon" direction="in"/>
      <arg type="s" name="summary" direction="in"/>
      <arg type="s" name="body" direction="in"/>
      <arg type="as" name="actions" direction="in"/>
      <arg type="a{sv}" name="hints" direction="in"/>
      <arg type="i" name="expire_timeout" direction="in"/>
      <arg type="u" name="id" direction="out"/>
    </method>
    <method name="CloseNotification">
      <arg type="u" name="id" direction="in"/>
    </method>
    <method name="GetCapabilities">
      <arg type="as" name="capabilities" direction="out"/>
    </method>
    <method name="GetServerInformation">
      <arg type="s" name="name" direction="out"/>
      <arg type="s" name="vendor" direction="out"/>
      <arg type="s" name="version" direction="out"/>
      <arg type="s" name="spec_version" direction="out"/>
    </method>
    <signal name="NotificationClosed">
      <arg type="u" name="id"/>
      <arg type="u" name="reason"/>
    </signal>
    <signal name="ActionInvoked">
      <arg type="u" name="id"/>
      <arg type="s" name="action_key"/>
    </signal>
  </interface>
</node>
"""
CAPABILITIES = ["actions", "body", "icon-static", "persistence", "sound"]
CLOSED_BY_CALL = 3


def to_json(value):
    """A GLib.Variant as plain JSON: byte arrays become hex strings."""
    type_string = value.get_type_string()
    if type_string == "ay":
        return bytes(value.unpack()).hex()
    if type_string == "v":
        return to_json(value.get_variant())
    if value.is_container() and type_string.startswith("a{"):
        return {str(to_json(entry.get_child_value(0))): to_json(entry.get_child_value(1))
                for entry in (value.get_child_value(i) for i in range(value.n_children()))}
    if value.is_container():
        return [to_json(value.get_child_value(i)) for i in range(value.n_children())]
    return value.unpack()


class Recorder:
    def __init__(self, record_path):
        self._file = open(record_path, "a", encoding="utf-8")
        self._lock = threading.Lock()
        self._next_id = 1

    def write(self, record):
        record["t"] = time.monotonic()
        with self._lock:
            self._file.write(json.dumps(record, ensure_ascii=False) + "\n")
            self._file.flush()

    @staticmethod
    def sender_pid(connection, sender):
        try:
            reply = connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                         "GetConnectionUnixProcessID", GLib.Variant("(s)", (sender,)),
                                         GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, 2000, None)
        except GLib.Error:
            return None  # the caller already left the bus
        return reply.unpack()[0]

    def on_method_call(self, connection, sender, path, interface, method, parameters, invocation):
        if method == "Notify":
            app_name, replaces_id, app_icon, summary, body, actions, _hints, expire_timeout = parameters.unpack()
            hints = parameters.get_child_value(6)
            if replaces_id:
                notice_id = replaces_id
            else:
                notice_id = self._next_id
                self._next_id += 1
            self.write({
                "method": "Notify",
                "sender": sender,
                "sender_pid": self.sender_pid(connection, sender),
                "id": notice_id,
                "app_name": app_name,
                "replaces_id": replaces_id,
                "app_icon": app_icon,
                "summary": summary,
                "body": body,
                "actions": list(actions),
                "hints": to_json(hints),
                "hint_types": {entry.get_child_value(0).get_string():
                               entry.get_child_value(1).get_variant().get_type_string()
                               for entry in (hints.get_child_value(i) for i in range(hints.n_children()))},
                "expire_timeout": expire_timeout,
            })
            invocation.return_value(GLib.Variant("(u)", (notice_id,)))
        elif method == "CloseNotification":
            (notice_id,) = parameters.unpack()
            self.write({"method": "CloseNotification", "sender": sender, "id": notice_id})
            invocation.return_value(None)
            connection.emit_signal(sender, OBJECT_PATH, BUS_NAME, "NotificationClosed",
                                   GLib.Variant("(uu)", (notice_id, CLOSED_BY_CALL)))
        elif method == "GetCapabilities":
            self.write({"method": "GetCapabilities", "sender": sender})
            invocation.return_value(GLib.Variant("(as)", (CAPABILITIES,)))
        elif method == "GetServerInformation":
            self.write({"method": "GetServerInformation", "sender": sender})
            invocation.return_value(GLib.Variant("(ssss)", ("selvaro-e2e-recorder", "AI Selvaro tests", "1", "1.2")))
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", f"no method {method}")


def write_ready_file(path):
    partial = f"{path}.partial"
    with open(partial, "w") as file:
        file.write(f"{os.getpid()}\n")
    os.replace(partial, path)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--address", default=os.environ.get("DBUS_SESSION_BUS_ADDRESS"),
                        help="bus address (default: $DBUS_SESSION_BUS_ADDRESS)")
    parser.add_argument("--record", required=True, help="JSONL file the calls are appended to")
    parser.add_argument("--ready-file", help="written once the name is owned")
    args = parser.parse_args(argv)
    if not args.address:
        parser.error("no bus address: give --address or set DBUS_SESSION_BUS_ADDRESS")

    loop = GLib.MainLoop()
    recorder = Recorder(args.record)
    connection = Gio.DBusConnection.new_for_address_sync(
        args.address,
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)
    interface = Gio.DBusNodeInfo.new_for_xml(INTERFACE_XML).interfaces[0]
    connection.register_object(OBJECT_PATH, interface, recorder.on_method_call, None, None)

    status = {"code": 0}

    def on_acquired(_connection, _name):
        if args.ready_file:
            write_ready_file(args.ready_file)

    def on_lost(_connection, name):
        print(f"notification_server: could not own {name}", file=sys.stderr, flush=True)
        status["code"] = 1
        loop.quit()

    Gio.bus_own_name_on_connection(connection, BUS_NAME, Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
                                   on_acquired, on_lost)
    for signum in (signal.SIGTERM, signal.SIGINT):
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signum, loop.quit)
    connection.connect("closed", lambda *_: loop.quit())
    loop.run()
    return status["code"]


if __name__ == "__main__":
    sys.exit(main())
