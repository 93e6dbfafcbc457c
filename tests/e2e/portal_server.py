#!/usr/bin/python3
"""Stand-in desktop portal with global shortcuts, for a private session bus.

Owns org.freedesktop.portal.Desktop on the bus named by --address (default:
$DBUS_SESSION_BUS_ADDRESS) and serves, at /org/freedesktop/portal/desktop,
the org.freedesktop.portal.GlobalShortcuts interface (version 1):
CreateSession, BindShortcuts and ListShortcuts answer through Request objects
(their Response signal, sent a moment after the call returns, as a portal
that shows a dialog does), and each session is an object with Close.

What the user answers is set on the command line: by default every shortcut
is bound to its preferred trigger; --cancel answers BindShortcuts as a user
who declined (response 1); --leave-unbound ID leaves that shortcut out of the
bound ones (repeatable).

Tests press the shortcuts through /org/selvaro/test/portal, interface
org.selvaro.test.PortalControl: Press(s id) and Release(s id) emit Activated
and Deactivated of that id to every session that bound it. CloseSessions(b
refuse_new) closes every session as the desktop may (each owner gets the
session's Closed signal); with refuse_new, CreateSession fails from then on
(response 2).

Every call, one JSON line, goes to the --record file. Writes --ready-file
once the name is owned. Ends on SIGTERM or SIGINT.
"""

import argparse
import sys
import time

import bus_service
from bus_service import GLib

BUS_NAME = "org.freedesktop.portal.Desktop"
PORTAL_PATH = "/org/freedesktop/portal/desktop"
CONTROL_PATH = "/org/selvaro/test/portal"
SHORTCUTS = "org.freedesktop.portal.GlobalShortcuts"
RESPONSE_DELAY_MS = 150
CANCELLED = 1
FAILED = 2

NODE_XML = """
<node>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a(sa{sv})" name="shortcuts" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="request_handle" direction="out"/>
    </method>
    <method name="ListShortcuts">
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="request_handle" direction="out"/>
    </method>
    <signal name="Activated">
      <arg type="o" name="session_handle"/>
      <arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/>
      <arg type="a{sv}" name="options"/>
    </signal>
    <signal name="Deactivated">
      <arg type="o" name="session_handle"/>
      <arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/>
      <arg type="a{sv}" name="options"/>
    </signal>
    <signal name="ShortcutsChanged">
      <arg type="o" name="session_handle"/>
      <arg type="a(sa{sv})" name="shortcuts"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.Request">
    <method name="Close"/>
    <signal name="Response">
      <arg type="u" name="response"/>
      <arg type="a{sv}" name="results"/>
    </signal>
  </interface>
  <interface name="org.freedesktop.portal.Session">
    <method name="Close"/>
    <signal name="Closed">
      <arg type="a{sv}" name="details"/>
    </signal>
  </interface>
  <interface name="org.selvaro.test.PortalControl">
    <method name="Press">
      <arg type="s" name="id" direction="in"/>
    </method>
    <method name="Release">
      <arg type="s" name="id" direction="in"/>
    </method>
    <method name="CloseSessions">
      <arg type="b" name="refuse_new" direction="in"/>
    </method>
  </interface>
</node>
"""
INTERFACES = bus_service.interfaces(NODE_XML)


def sender_element(unique_name):
    return unique_name.lstrip(":").replace(".", "_")


class Portal(bus_service.CallRecord):
    def __init__(self, connection, record_path, cancel, leave_unbound):
        super().__init__(record_path)
        self.connection = connection
        self.cancel = cancel
        self.leave_unbound = set(leave_unbound)
        self.sessions = {}  # path -> {"owner": unique name, "shortcuts": {id: properties}, "object": registration}
        self.request_count = 0
        self.refuse_sessions = False

    def register(self):
        self.connection.register_object(PORTAL_PATH, INTERFACES[SHORTCUTS], self.on_portal_call,
                                        self.on_get_property, None)
        self.connection.register_object(CONTROL_PATH, INTERFACES["org.selvaro.test.PortalControl"],
                                        self.on_control_call, None, None)

    def on_get_property(self, _connection, sender, _path, _interface, name):
        self.write({"method": "Get", "sender": sender, "property": name})
        return GLib.Variant("u", 1) if name == "version" else None

    def request_path(self, sender, options, what):
        token = options.get("handle_token")
        if not token:
            self.request_count += 1
            token = f"{what}{self.request_count}"
        return f"{PORTAL_PATH}/request/{sender_element(sender)}/{token}"

    def respond_later(self, sender, path, response, results):
        """Exports the request object, then sends its Response after a moment."""
        registration = self.connection.register_object(path, INTERFACES["org.freedesktop.portal.Request"],
                                                       self.on_request_call, None, None)

        def respond():
            self.connection.unregister_object(registration)
            self.connection.emit_signal(sender, path, "org.freedesktop.portal.Request", "Response",
                                        GLib.Variant("(ua{sv})", (response, results)))
            return GLib.SOURCE_REMOVE

        GLib.timeout_add(RESPONSE_DELAY_MS, respond)

    def on_request_call(self, _connection, sender, path, _interface, method, _parameters, invocation):
        self.write({"method": "Request." + method, "sender": sender, "path": path})
        invocation.return_value(None)

    def on_session_call(self, _connection, sender, path, _interface, method, _parameters, invocation):
        self.write({"method": "Session." + method, "sender": sender, "path": path})
        session = self.sessions.pop(path, None)
        if session:
            self.connection.unregister_object(session["object"])
        invocation.return_value(None)

    def on_portal_call(self, _connection, sender, _path, _interface, method, parameters, invocation):
        if method == "CreateSession":
            (options,) = parameters.unpack()
            self.write({"method": method, "sender": sender, "options": options})
            if self.refuse_sessions:
                request = self.request_path(sender, options, "create")
                invocation.return_value(GLib.Variant("(o)", (request,)))
                self.respond_later(sender, request, FAILED, {})
                return
            session_path = (f"{PORTAL_PATH}/session/{sender_element(sender)}/"
                            f"{options.get('session_handle_token', 'session')}")
            registration = self.connection.register_object(
                session_path, INTERFACES["org.freedesktop.portal.Session"], self.on_session_call, None, None)
            self.sessions[session_path] = {"owner": sender, "shortcuts": {}, "object": registration}
            request = self.request_path(sender, options, "create")
            invocation.return_value(GLib.Variant("(o)", (request,)))
            self.respond_later(sender, request, 0, {"session_handle": GLib.Variant("s", session_path)})
        elif method == "BindShortcuts":
            session_path, shortcuts, parent_window, options = parameters.unpack()
            self.write({"method": method, "sender": sender, "session_handle": session_path,
                        "shortcuts": [[i, p] for i, p in shortcuts], "parent_window": parent_window,
                        "options": options})
            session = self.sessions.get(session_path)
            if not session or session["owner"] != sender:
                invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "no such session")
                return
            request = self.request_path(sender, options, "bind")
            invocation.return_value(GLib.Variant("(o)", (request,)))
            if self.cancel:
                self.respond_later(sender, request, CANCELLED, {})
                return
            bound = {i: p for i, p in shortcuts if i not in self.leave_unbound}
            session["shortcuts"] = bound
            self.respond_later(sender, request, 0, {"shortcuts": GLib.Variant("a(sa{sv})", self.listing(bound))})
        elif method == "ListShortcuts":
            session_path, options = parameters.unpack()
            self.write({"method": method, "sender": sender, "session_handle": session_path})
            session = self.sessions.get(session_path, {"shortcuts": {}})
            request = self.request_path(sender, options, "list")
            invocation.return_value(GLib.Variant("(o)", (request,)))
            self.respond_later(sender, request, 0,
                               {"shortcuts": GLib.Variant("a(sa{sv})", self.listing(session["shortcuts"]))})
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", f"no method {method}")

    @staticmethod
    def listing(bound):
        return [(i, {"description": GLib.Variant("s", p.get("description", "")),
                     "trigger_description": GLib.Variant("s", p.get("preferred_trigger", "CTRL+F12"))})
                for i, p in bound.items()]

    def close_sessions(self, refuse_new):
        closed = []
        for path, session in list(self.sessions.items()):
            self.connection.unregister_object(session["object"])
            self.connection.emit_signal(session["owner"], path, "org.freedesktop.portal.Session", "Closed",
                                        GLib.Variant("(a{sv})", ({},)))
            closed.append(path)
        self.sessions.clear()
        self.refuse_sessions = refuse_new
        self.write({"method": "control.CloseSessions", "closed": closed, "refuse_new": refuse_new})

    def on_control_call(self, _connection, _sender, _path, _interface, method, parameters, invocation):
        if method == "CloseSessions":
            self.close_sessions(*parameters.unpack())
            invocation.return_value(None)
            return
        (shortcut_id,) = parameters.unpack()
        signal_name = "Activated" if method == "Press" else "Deactivated"
        sent = 0
        for path, session in self.sessions.items():
            if shortcut_id in session["shortcuts"]:
                self.connection.emit_signal(session["owner"], PORTAL_PATH, SHORTCUTS, signal_name,
                                            GLib.Variant("(osta{sv})", (path, shortcut_id,
                                                                        int(time.monotonic() * 1000), {})))
                sent += 1
        self.write({"method": "control." + method, "id": shortcut_id, "sent": sent})
        invocation.return_value(None)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    bus_service.add_arguments(parser)
    parser.add_argument("--record", required=True, help="JSONL file the calls are appended to")
    parser.add_argument("--cancel", action="store_true", help="answer BindShortcuts as a user who declined")
    parser.add_argument("--leave-unbound", action="append", default=[], metavar="ID",
                        help="leave this shortcut out of the bound ones")
    args = parser.parse_args(argv)
    connection = bus_service.connect(parser, args)
    Portal(connection, args.record, args.cancel, args.leave_unbound).register()
    return bus_service.serve(connection, BUS_NAME, args.ready_file)


if __name__ == "__main__":
    sys.exit(main())
