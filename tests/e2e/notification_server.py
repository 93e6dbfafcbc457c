#!/usr/bin/python3
"""Recording desktop notification server for a private session bus.

Owns org.freedesktop.Notifications on the bus named by --address (default:
$DBUS_SESSION_BUS_ADDRESS) and appends one JSON line per call to the --record
file: every Notify with all of its arguments (hints with their D-Bus types),
the id it returned and the caller's unique bus name, and every
CloseNotification. Nothing is shown. A test clicks a notice with
org.selvaro.test.NotificationControl.Click(id): the notice's sender gets its
ActionInvoked for the default action. Writes --ready-file once the name is
owned. Ends on SIGTERM or SIGINT.
"""

import argparse
import sys

import bus_service
from bus_service import Gio, GLib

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
  <interface name="org.selvaro.test.NotificationControl">
    <method name="Click">
      <arg type="u" name="id" direction="in"/>
    </method>
  </interface>
</node>
"""
CONTROL_INTERFACE = "org.selvaro.test.NotificationControl"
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


class Recorder(bus_service.CallRecord):
    def __init__(self, record_path):
        super().__init__(record_path)
        self._next_id = 1
        self._senders = {}  # the sender of each notice, by id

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
            self._senders[notice_id] = sender
            invocation.return_value(GLib.Variant("(u)", (notice_id,)))
        elif interface == CONTROL_INTERFACE and method == "Click":
            (notice_id,) = parameters.unpack()
            self.write({"method": "Click", "id": notice_id})
            invocation.return_value(None)
            connection.emit_signal(self._senders.get(notice_id), OBJECT_PATH, BUS_NAME, "ActionInvoked",
                                   GLib.Variant("(us)", (notice_id, "default")))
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


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    bus_service.add_arguments(parser)
    parser.add_argument("--record", required=True, help="JSONL file the calls are appended to")
    args = parser.parse_args(argv)
    connection = bus_service.connect(parser, args)
    recorder = Recorder(args.record)
    interfaces = bus_service.interfaces(INTERFACE_XML)
    for name in (BUS_NAME, CONTROL_INTERFACE):
        connection.register_object(OBJECT_PATH, interfaces[name], recorder.on_method_call, None, None)
    return bus_service.serve(connection, BUS_NAME, args.ready_file)


if __name__ == "__main__":
    sys.exit(main())
