"""The other X client of the shortcut tests, one that holds a shortcut (see
hold_shortcut).

Usage: shortcut_holder.py KEY READY_FILE"""

import ctypes
import os
import sys

from xlib_binding import X_ERROR_HANDLER, load_xlib

SHIFT_MASK, CONTROL_MASK = 1 << 0, 1 << 2
SUBSTRUCTURE_NOTIFY_MASK, PROPERTY_CHANGE_MASK = 1 << 19, 1 << 22
CREATE_NOTIFY, MAP_NOTIFY, CONFIGURE_NOTIFY, PROPERTY_NOTIFY = 16, 19, 22, 28
GRAB_MODE_ASYNC = 1
BAD_ACCESS = 10


def hold_shortcut(key, ready_file):
    """Another X client: grabs Ctrl+Shift+<key> on the root window, writes
    ready_file once the server has granted the grab, then prints, one line
    each, every top-level window mapped ("map <id> <x> <y> <width> <height>")
    and every root property changed ("property <name>") until it is killed."""
    xlib = load_xlib()
    display = xlib.XOpenDisplay(None)
    if not display:
        sys.exit("cannot open the display")
    errors = []

    def on_error(_display, event):
        errors.append(event.contents.error_code)
        return 0

    handler = X_ERROR_HANDLER(on_error)
    xlib.XSetErrorHandler(handler)
    root = xlib.XDefaultRootWindow(display)
    xlib.XSelectInput(display, root, SUBSTRUCTURE_NOTIFY_MASK | PROPERTY_CHANGE_MASK)
    keycode = xlib.XKeysymToKeycode(display, xlib.XStringToKeysym(key.encode()))
    xlib.XGrabKey(display, keycode, CONTROL_MASK | SHIFT_MASK, root, 0, GRAB_MODE_ASYNC, GRAB_MODE_ASYNC)
    xlib.XSync(display, 0)
    if errors:
        sys.exit(f"the grab of Ctrl+Shift+{key} was refused (X error {errors[0]})"
                 + (": another client holds it" if errors[0] == BAD_ACCESS else ""))
    partial = ready_file + ".partial"
    with open(partial, "w") as ready:
        ready.write("grabbed\n")
    os.replace(partial, ready_file)

    event = (ctypes.c_long * 24)()
    geometry = {}  # of the root's children, from their creation and configure events
    while True:
        xlib.XNextEvent(display, event)
        kind = ctypes.c_int.from_buffer(event).value
        if kind in (CREATE_NOTIFY, CONFIGURE_NOTIFY):
            geometry[event[5]] = tuple(ctypes.c_int.from_buffer(event, 48 + 4 * i).value for i in range(4))
        elif kind == MAP_NOTIFY:
            print(f"map {event[5]:#x}", *geometry.get(event[5], ("?",) * 4), flush=True)
        elif kind == PROPERTY_NOTIFY:
            print(f"property {xlib.XGetAtomName(display, event[5]).decode()}", flush=True)


if __name__ == "__main__":
    hold_shortcut(sys.argv[1], sys.argv[2])
