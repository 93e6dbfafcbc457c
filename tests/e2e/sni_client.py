"""What a tray shows and what its user does, for tests, on a session bus.

Reads the items registered with the tray host stand-in (sni_host.py), an item's
properties (tooltip, icon as RGBA bytes, menu path) and its menu as entries
with their raw ids, and acts as a user would through the tray: Activate (a left
click), SecondaryActivate (a middle click), ContextMenu (a right click) and a
menu entry's "clicked" event. The functions take a Gio.DBusConnection;
TrayClient binds them to one bus address.
"""

import dataclasses
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

from sni_host import CONTROL_INTERFACE, ITEM_PATH, WATCHER_INTERFACE, WATCHER_NAME, WATCHER_PATH  # noqa: E402

ITEM_INTERFACE = "org.kde.StatusNotifierItem"
MENU_INTERFACE = "com.canonical.dbusmenu"
CALL_TIMEOUT_MS = 5000
WAIT_TIMEOUT = 20.0


@dataclasses.dataclass
class Pixmap:
    width: int
    height: int
    rgba: bytes  # 8 bits a channel, rows top to bottom


@dataclasses.dataclass
class ItemProperties:
    bus_name: str
    path: str
    id: str
    title: str
    category: str
    status: str
    item_is_menu: bool
    menu_path: str
    icons: list  # of Pixmap
    tooltip: str  # the tooltip's title: the text a tray shows
    tooltip_description: str


@dataclasses.dataclass
class MenuEntry:
    id: int  # the entry's id on the bus
    label: str  # as shown: mnemonic markers removed, "__" back to "_"
    enabled: bool
    visible: bool
    type: str
    raw_label: str


def connect(address=None):
    """A connection of its own to the bus at `address` (default: the session bus)."""
    address = address or Gio.dbus_address_get_for_bus_sync(Gio.BusType.SESSION, None)
    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    return Gio.DBusConnection.new_for_address_sync(address, flags, None, None)


def call(connection, destination, path, interface, method, args=None, reply_type=None):
    """A method call; returns the reply's values as a tuple. Raises GLib.Error on a D-Bus error."""
    reply = connection.call_sync(destination, path, interface, method, args,
                                 GLib.VariantType.new(reply_type) if reply_type else None,
                                 Gio.DBusCallFlags.NO_AUTO_START, CALL_TIMEOUT_MS, None)
    return reply.unpack() if reply is not None else ()


def get_all(connection, destination, path, interface):
    return call(connection, destination, path, "org.freedesktop.DBus.Properties", "GetAll",
                GLib.Variant("(s)", (interface,)), "(a{sv})")[0]


def name_has_owner(connection, name):
    return call(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "NameHasOwner", GLib.Variant("(s)", (name,)), "(b)")[0]


def bus_names(connection):
    return call(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "ListNames", None, "(as)")[0]


def _watcher_property(connection, name):
    return call(connection, WATCHER_NAME, WATCHER_PATH, "org.freedesktop.DBus.Properties", "Get",
                GLib.Variant("(ss)", (WATCHER_INTERFACE, name)), "(v)")[0]


def registered_items(connection):
    """The watcher's items as "<bus name><object path>", in registration order; [] without a watcher."""
    if not name_has_owner(connection, WATCHER_NAME):
        return []
    return list(_watcher_property(connection, "RegisteredStatusNotifierItems"))


def host_registered(connection):
    return bool(_watcher_property(connection, "IsStatusNotifierHostRegistered"))


def set_host_registered(connection, registered):
    """Registers or unregisters the stand-in's own tray host."""
    call(connection, WATCHER_NAME, WATCHER_PATH, CONTROL_INTERFACE, "SetHostRegistered",
         GLib.Variant("(b)", (registered,)))


def split_service(service):
    """(bus name, object path) of a registered item."""
    slash = service.find("/")
    return (service, ITEM_PATH) if slash < 0 else (service[:slash], service[slash:])


def argb_to_rgba(data):
    rgba = bytearray(len(data))
    rgba[0::4] = data[1::4]
    rgba[1::4] = data[2::4]
    rgba[2::4] = data[3::4]
    rgba[3::4] = data[0::4]
    return bytes(rgba)


def _pixmaps(values):
    return [Pixmap(width, height, argb_to_rgba(bytes(data))) for width, height, data in values]


def item_properties(connection, service):
    bus_name, path = split_service(service)
    values = get_all(connection, bus_name, path, ITEM_INTERFACE)
    _tooltip_icon, _tooltip_pixmaps, tooltip, description = values.get("ToolTip", ("", [], "", ""))
    return ItemProperties(
        bus_name=bus_name, path=path, id=values.get("Id", ""), title=values.get("Title", ""),
        category=values.get("Category", ""), status=values.get("Status", ""),
        item_is_menu=bool(values.get("ItemIsMenu", False)), menu_path=values.get("Menu", ""),
        icons=_pixmaps(values.get("IconPixmap", [])), tooltip=tooltip, tooltip_description=description)


def shown_label(raw_label):
    """A menu label as a tray shows it: "_" marks a mnemonic, "__" is a literal underscore."""
    shown, i = [], 0
    while i < len(raw_label):
        if raw_label[i] == "_":
            i += 1
            if i < len(raw_label) and raw_label[i] == "_":
                shown.append("_")
                i += 1
            continue
        shown.append(raw_label[i])
        i += 1
    return "".join(shown)


def _menu_address(connection, service):
    bus_name, _ = split_service(service)
    return bus_name, item_properties(connection, service).menu_path


def menu_properties(connection, service):
    """The menu's own properties (Version, TextDirection, Status, IconThemePath)."""
    return get_all(connection, *_menu_address(connection, service), MENU_INTERFACE)


def menu_call(connection, service, method, args=None, reply_type=None):
    return call(connection, *_menu_address(connection, service), MENU_INTERFACE, method, args, reply_type)


def menu_layout(connection, service):
    """(revision, root properties, [MenuEntry]): the menu's top level, in order."""
    revision, (_root_id, root_properties, children) = menu_call(
        connection, service, "GetLayout", GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
    entries = []
    for entry_id, properties, _grandchildren in children:
        raw_label = properties.get("label", "")
        entries.append(MenuEntry(id=entry_id, label=shown_label(raw_label),
                                 enabled=bool(properties.get("enabled", True)),
                                 visible=bool(properties.get("visible", True)),
                                 type=properties.get("type", "standard"), raw_label=raw_label))
    return revision, root_properties, entries


def menu_entries(connection, service):
    return menu_layout(connection, service)[2]


def item_call(connection, service, method, args=None):
    bus_name, path = split_service(service)
    call(connection, bus_name, path, ITEM_INTERFACE, method, args)


def activate(connection, service, x=0, y=0):
    """What a tray sends for a left click on the item."""
    item_call(connection, service, "Activate", GLib.Variant("(ii)", (x, y)))


def secondary_activate(connection, service, x=0, y=0):
    """What a tray sends for a middle click on the item."""
    item_call(connection, service, "SecondaryActivate", GLib.Variant("(ii)", (x, y)))


def context_menu(connection, service, x=0, y=0):
    """What a tray sends for a right click when it leaves the menu to the item."""
    item_call(connection, service, "ContextMenu", GLib.Variant("(ii)", (x, y)))


def menu_event(connection, service, entry_id, event_id="clicked"):
    timestamp = int(time.time()) & 0xFFFFFFFF
    menu_call(connection, service, "Event",
              GLib.Variant("(isvu)", (entry_id, event_id, GLib.Variant("i", 0), timestamp)))


def click_menu_entry(connection, service, label):
    """Chooses the entry shown as `label`, as a user would in the tray's menu; returns it."""
    entries = menu_entries(connection, service)
    for entry in entries:
        if entry.label == label:
            menu_event(connection, service, entry.id)
            return entry
    raise AssertionError(f"no menu entry {label!r}; the menu shows {[e.label for e in entries]!r}")


def wait_until(predicate, timeout=WAIT_TIMEOUT, message="condition"):
    """Polls predicate until it returns a true value, which is returned."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise AssertionError(f"timed out after {timeout:.0f} s waiting for {message} (last value: {value!r})")
        time.sleep(0.05)


class TrayClient:
    """The tray on the bus at `address`; methods without a service act on the only item."""

    def __init__(self, address=None):
        self.connection = connect(address)

    def close(self):
        self.connection.close_sync(None)

    def __enter__(self):
        return self

    def __exit__(self, *_exc):
        self.close()
        return False

    def items(self):
        return registered_items(self.connection)

    def wait_items(self, count=1, timeout=WAIT_TIMEOUT):
        """The registered items once there are at least `count`."""
        return wait_until(lambda: len(self.items()) >= count and self.items(), timeout, f"{count} tray item(s)")

    def wait_no_items(self, timeout=WAIT_TIMEOUT):
        wait_until(lambda: not self.items(), timeout, "the tray to have no items")

    def only_item(self, timeout=WAIT_TIMEOUT):
        items = self.wait_items(1, timeout)
        if len(items) != 1:
            raise AssertionError(f"expected one tray item, found {items!r}")
        return items[0]

    def host_registered(self):
        return host_registered(self.connection)

    def set_host_registered(self, registered):
        set_host_registered(self.connection, registered)

    def properties(self, service=None):
        return item_properties(self.connection, service or self.only_item())

    def menu(self, service=None):
        return menu_entries(self.connection, service or self.only_item())

    def activate(self, service=None, x=0, y=0):
        activate(self.connection, service or self.only_item(), x, y)

    def secondary_activate(self, service=None, x=0, y=0):
        secondary_activate(self.connection, service or self.only_item(), x, y)

    def context_menu(self, service=None, x=0, y=0):
        context_menu(self.connection, service or self.only_item(), x, y)

    def click_menu(self, label, service=None):
        return click_menu_entry(self.connection, service or self.only_item(), label)
