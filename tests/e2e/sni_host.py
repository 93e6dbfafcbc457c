#!/usr/bin/python3
"""A stand-in for a desktop tray on the session bus.

It owns org.kde.StatusNotifierWatcher, keeps the list of registered tray items
(dropping an item when its bus name leaves the bus) and, unless told not to,
registers itself as the tray host, so programs see a tray where the end-to-end
tests run. Run as a process:

    sni_host.py [--address ADDRESS] [--ready-file PATH] [--no-host]

PATH is written once the watcher name is owned (and the host registered);
SIGTERM or SIGINT ends it. Besides the watcher interface it exports a test
hook, org.selvaro.test.TrayHost.SetHostRegistered(b), that registers or
unregisters its own host while it runs. Used as a module, Watcher serves the
same interface on a connection of the caller's choosing. Tests read and use
the tray through sni_client.
"""

import argparse
import os
import sys

import bus_service
from bus_service import Gio, GLib

WATCHER_NAME = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
WATCHER_INTERFACE = "org.kde.StatusNotifierWatcher"
CONTROL_INTERFACE = "org.selvaro.test.TrayHost"
ITEM_PATH = "/StatusNotifierItem"

INTROSPECTION = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem">
      <arg name="service" type="s" direction="in"/>
    </method>
    <method name="RegisterStatusNotifierHost">
      <arg name="service" type="s" direction="in"/>
    </method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered">
      <arg name="service" type="s"/>
    </signal>
    <signal name="StatusNotifierItemUnregistered">
      <arg name="service" type="s"/>
    </signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
  <interface name="org.selvaro.test.TrayHost">
    <method name="SetHostRegistered">
      <arg name="registered" type="b" direction="in"/>
    </method>
  </interface>
</node>
"""


def _bus_call(connection, method, args, reply_type):
    return connection.call_sync(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
        args, GLib.VariantType.new(reply_type), Gio.DBusCallFlags.NONE, 5000, None)


class Watcher:
    """The watcher interface, exported at /StatusNotifierWatcher on `connection`.

    Items are kept as "<bus name><object path>" in registration order. Call
    `own_host()` to act as the tray host as well.
    """

    def __init__(self, connection):
        self.connection = connection
        self.items = []
        self.hosts = []
        self._own_host_name = None
        node = Gio.DBusNodeInfo.new_for_xml(INTROSPECTION)
        self._registrations = [
            connection.register_object(WATCHER_PATH, interface, self._on_call, self._on_get_property, None)
            for interface in node.interfaces
        ]
        self._subscription = connection.signal_subscribe(
            "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
            None, Gio.DBusSignalFlags.NONE, self._on_name_owner_changed, None)

    def close(self):
        self.disown_host()
        self.connection.signal_unsubscribe(self._subscription)
        for registration in self._registrations:
            self.connection.unregister_object(registration)
        self._registrations = []

    # ---- the host side -------------------------------------------------------

    def own_host(self):
        """Takes a host name of its own and registers it, like a tray would."""
        if self._own_host_name:
            return
        self._own_host_name = "org.kde.StatusNotifierHost-%d" % os.getpid()
        reply = _bus_call(self.connection, "RequestName",
                          GLib.Variant("(su)", (self._own_host_name, 4)), "(u)")  # 4: do not queue
        if reply.unpack()[0] not in (1, 4):  # primary owner, already owner
            self._own_host_name = None
            raise RuntimeError("cannot own the host name")
        self._add_host(self._own_host_name)

    def disown_host(self):
        if not self._own_host_name:
            return
        name, self._own_host_name = self._own_host_name, None
        _bus_call(self.connection, "ReleaseName", GLib.Variant("(s)", (name,)), "(u)")
        self._remove_host(name)

    # ---- bookkeeping ------------------------------------------------------------

    def _emit(self, member, args=None):
        self.connection.emit_signal(None, WATCHER_PATH, WATCHER_INTERFACE, member, args)

    def _properties_changed(self, **changed):
        self.connection.emit_signal(
            None, WATCHER_PATH, "org.freedesktop.DBus.Properties", "PropertiesChanged",
            GLib.Variant("(sa{sv}as)", (WATCHER_INTERFACE, changed, [])))

    def _add_item(self, service):
        if service in self.items:
            return
        self.items.append(service)
        self._emit("StatusNotifierItemRegistered", GLib.Variant("(s)", (service,)))
        self._properties_changed(RegisteredStatusNotifierItems=GLib.Variant("as", self.items))

    def _remove_items_of(self, bus_name):
        gone = [service for service in self.items if service.split("/", 1)[0] == bus_name]
        for service in gone:
            self.items.remove(service)
            self._emit("StatusNotifierItemUnregistered", GLib.Variant("(s)", (service,)))
        if gone:
            self._properties_changed(RegisteredStatusNotifierItems=GLib.Variant("as", self.items))

    def _add_host(self, name):
        if name in self.hosts:
            return
        self.hosts.append(name)
        self._emit("StatusNotifierHostRegistered")
        self._properties_changed(IsStatusNotifierHostRegistered=GLib.Variant("b", True))

    def _remove_host(self, name):
        if name not in self.hosts:
            return
        self.hosts.remove(name)
        self._emit("StatusNotifierHostUnregistered")
        self._properties_changed(IsStatusNotifierHostRegistered=GLib.Variant("b", bool(self.hosts)))

    def _has_owner(self, name):
        return _bus_call(self.connection, "NameHasOwner", GLib.Variant("(s)", (name,)), "(b)").unpack()[0]

    # ---- D-Bus entry points ---------------------------------------------------------

    def _on_name_owner_changed(self, _connection, _sender, _path, _interface, _signal, parameters, _data):
        name, _old_owner, new_owner = parameters.unpack()
        if new_owner:
            return
        self._remove_items_of(name)
        self._remove_host(name)

    def _on_call(self, _connection, sender, _path, interface, method, parameters, invocation):
        try:
            if interface == CONTROL_INTERFACE:
                (registered,) = parameters.unpack()
                if registered:
                    self.own_host()
                else:
                    self.disown_host()
            else:
                (service,) = parameters.unpack()
                # A path alone names an object of the caller; otherwise it is a bus name.
                bus_name, path = (sender, service) if service.startswith("/") else (service, ITEM_PATH)
                if not self._has_owner(bus_name):
                    invocation.return_dbus_error("org.freedesktop.DBus.Error.InvalidArgs",
                                                 "%s is not on the bus" % bus_name)
                    return
                if method == "RegisterStatusNotifierItem":
                    self._add_item(bus_name + path)
                else:
                    self._add_host(bus_name)
            invocation.return_value(None)
        except Exception as error:  # the caller gets the failure; the stand-in keeps serving
            invocation.return_dbus_error("org.freedesktop.DBus.Error.Failed", str(error))

    def _on_get_property(self, _connection, _sender, _path, _interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", self.items)
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", bool(self.hosts))
        if name == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return None


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    bus_service.add_arguments(parser)
    parser.add_argument("--no-host", action="store_true",
                        help="serve the watcher without registering a tray host")
    args = parser.parse_args(argv)
    connection = bus_service.connect(parser, args)
    watcher = Watcher(connection)
    status = bus_service.serve(connection, WATCHER_NAME, args.ready_file,
                               on_owned=None if args.no_host else watcher.own_host)
    if not connection.is_closed():
        watcher.close()
        connection.flush_sync(None)
    return status


if __name__ == "__main__":
    sys.exit(main())
