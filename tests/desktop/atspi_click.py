#!/usr/bin/python3
"""Activates a menu item by its title through AT-SPI, as a screen reader's user would.

  atspi_click.py APP TITLE SECONDS
      Waits for a menu item named TITLE in application APP (its accessible name, compared without
      case) and performs its first action; exits 0 when done, 1 at the deadline.
"""
import sys
import time

import pyatspi


def find(obj, title):
    try:
        if obj.getRole() == pyatspi.ROLE_MENU_ITEM and obj.name == title:
            return obj
        for i in range(obj.childCount):
            found = find(obj.getChildAtIndex(i), title)
            if found:
                return found
    except Exception:  # it went while we read it
        return None
    return None


def main(app_name, title, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name.lower() == app_name.lower():
                item = find(app, title)
                if item is not None:
                    item.queryAction().doAction(0)
                    return 0
        time.sleep(0.1)  # the registry has no event for a menu's items being there
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], float(sys.argv[3])))
