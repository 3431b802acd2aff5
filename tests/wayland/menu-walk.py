#!/usr/bin/python3
"""Walks the menu that has the keyboard to items found by their titles, as AT-SPI reports them.

Usage: menu-walk.py STEP...
Each STEP is KEY:TITLE (press KEY, an xdotool key name, until the menu item titled TITLE has the
focus; nothing is pressed when it has it already) or KEY (press it once and wait until a menu item
has the focus, as one does when a submenu opens). The keys go to the X display in
TROVIK_OUTPUT_DISPLAY, where the compositor's seat takes them; the focus is read from the toolkits'
own accessibility signals (GTK 3, GTK 4 and Qt all say which menu item took the focus), so the walk
does not depend on where an item stands in its menu. Exits 0 once every step is done; 1, with the
titles that had the focus on standard error, when a key moved the focus to no item within five
seconds or a title was not reached within 40 keys.

Qt 5's menus on Wayland cannot be walked so: it reports the item that has the focus in every menu
after the first from no object (/org/a11y/atspi/null).
"""
import os
import subprocess
import sys

import pyatspi
from gi.repository import Gio, GLib

KEY_DEADLINE_MS = 5000
MOST_KEYS = 40

steps = []  # (key, title or None), in order
for arg in sys.argv[1:]:
    key, _, title = arg.partition(":")
    steps.append((key, title or None))

state = {"focused": None, "pressed": 0, "timer": None, "seen": [], "failed": None}


def press(key):
    env = dict(os.environ, DISPLAY=os.environ.get("TROVIK_OUTPUT_DISPLAY", ""))
    subprocess.run(["xdotool", "key", key], env=env, check=False)


def fail(why):
    state["failed"] = why
    pyatspi.Registry.stop()


def on_timeout():
    state["timer"] = None
    if steps and steps[0][1] is None:
        # A key pressed once may move the focus to no item (GTK 4 focuses a submenu's title).
        GLib.idle_add(next_key)
    else:
        fail("no menu item took the focus after a key")
    return False


def next_key():
    """Presses the key of the current step, or finishes the walk when every step is done."""
    while steps:
        key, title = steps[0]
        if title is not None and state["focused"] == title:
            steps.pop(0)
            state["pressed"] = 0
            continue
        if state["pressed"] >= (MOST_KEYS if title else 1):
            if title is None:
                steps.pop(0)
                state["pressed"] = 0
                continue
            fail(f"no item titled {title!r} within {MOST_KEYS} keys")
            return False
        state["pressed"] += 1
        press(key)
        state["timer"] = GLib.timeout_add(KEY_DEADLINE_MS, on_timeout)
        return False
    pyatspi.Registry.stop()
    return False


MENU_ROLES = {"menu item", "menu", "check menu item", "radio menu item"}


def accessibility_bus():
    """The accessibility bus, whose address the session bus's launcher gives."""
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                None, GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 10000,
                                None).unpack()[0]
    flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
             Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
    return Gio.DBusConnection.new_for_address_sync(address, flags, None, None)


def on_state_changed(bus, sender, path, interface, signal, parameters):
    """A toolkit's StateChanged signal, read off the bus itself: libatspi's cache drops those of
    the menus that Qt makes after the first ("no valid source accessible")."""
    kind, detail1 = parameters[0], parameters[1]
    if kind not in ("focused", "selected") or detail1 != 1:
        return
    try:
        role = bus.call_sync(sender, path, "org.a11y.atspi.Accessible", "GetRoleName", None,
                             GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 3000,
                             None).unpack()[0]
        if role not in MENU_ROLES:
            return
        name = bus.call_sync(sender, path, "org.freedesktop.DBus.Properties", "Get",
                             GLib.Variant("(ss)", ("org.a11y.atspi.Accessible", "Name")),
                             GLib.VariantType("(v)"), Gio.DBusCallFlags.NONE, 3000,
                             None).unpack()[0]
    except GLib.Error:  # the item went away while its signal travelled
        return
    title = " ".join((name or "").split())
    if not title and role == "menu":
        return  # the menu itself (GTK 3 focuses it when an item that opens a submenu is chosen)
    if state["seen"] and state["seen"][-1] == title and state["timer"] is None:
        return  # the same item again (GTK 3 says both "selected" and "focused")
    state["focused"] = title
    state["seen"].append(title)
    if state["timer"] is not None:
        GLib.source_remove(state["timer"])
        state["timer"] = None
        GLib.idle_add(next_key)


# The toolkits send their accessibility signals only while a client has registered for them
# (through the registry, as pyatspi does); the signals themselves are read off the bus.
pyatspi.Registry.registerEventListener(lambda event: None, "object:state-changed:focused",
                                       "object:state-changed:selected")
a11y = accessibility_bus()
a11y.signal_subscribe(None, "org.a11y.atspi.Event.Object", "StateChanged", None, None,
                      Gio.DBusSignalFlags.NONE, on_state_changed)
GLib.idle_add(next_key)
pyatspi.Registry.start()
if state["failed"]:
    print(f"menu-walk.py: {state['failed']}; the focus went to: {state['seen']}", file=sys.stderr)
    sys.exit(1)
