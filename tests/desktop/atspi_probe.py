#!/usr/bin/python3
"""What assistive technology sees on the accessibility bus, read with pyatspi, as JSON lines.

  atspi_probe.py announced SECONDS NAME READY_FILE
      Creates READY_FILE once listening, then, for each window that is announced (a notification or
      alert shows, or is in the registry) before the deadline, one line {"app", "role", "name",
      "description"}, once each; exits 0 once one named NAME has come, 1 at the deadline.
  atspi_probe.py widgets APP SECONDS
      Waits for application APP (its accessible name) and prints each object of its windows:
      {"role", "name", "labelled_by"}; exits 1 when it never comes.
"""
import json
import sys

import pyatspi
from gi.repository import GLib

TELLING = {pyatspi.ROLE_NOTIFICATION, pyatspi.ROLE_ALERT}


def describe(obj):
    try:
        app = obj.getApplication()
        return {"app": app.name if app else "", "role": obj.getRoleName(), "name": obj.name,
                "description": obj.description}
    except Exception:  # it went while we read it
        return None


def announced(seconds, name, ready):
    seen = set()
    found = []

    def report(obj):
        try:
            if obj is None or obj.getRole() not in TELLING:
                return
        except Exception:
            return
        d = describe(obj)
        if d is None:
            return
        key = json.dumps(d, sort_keys=True)
        if key not in seen:
            seen.add(key)
            print(json.dumps(d), flush=True)
            if d["name"] == name:
                found.append(d)
                pyatspi.Registry.stop()

    def on_event(event):
        report(event.source)

    def poll():
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            try:
                app = desktop.getChildAtIndex(i)
                for j in range(app.childCount if app else 0):
                    report(app.getChildAtIndex(j))
            except Exception:
                continue
        return True

    def deadline():
        pyatspi.Registry.stop()
        return False

    pyatspi.Registry.registerEventListener(on_event, "object:state-changed:showing",
                                           "window:create", "object:property-change:accessible-name")
    GLib.timeout_add(50, poll)
    GLib.timeout_add(int(seconds * 1000), deadline)
    def listening():
        open(ready, "w").close()
        return False

    GLib.idle_add(listening)
    pyatspi.Registry.start()
    return 0 if found else 1


def widgets(app_name, seconds):
    result = {}

    def walk(obj, out):
        try:
            labelled = []
            for relation in obj.getRelationSet():
                if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
                    labelled += [relation.getTarget(i).name for i in range(relation.getNTargets())]
            out.append({"role": obj.getRoleName(), "name": obj.name, "labelled_by": labelled})
            for i in range(obj.childCount):
                walk(obj.getChildAtIndex(i), out)
        except Exception:
            pass

    def look():
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == app_name and app.childCount > 0:
                out = []
                walk(app, out)
                if any(o["role"] == "toggle button" for o in out):
                    result["objects"] = out
                    pyatspi.Registry.stop()
                    return False
        return True

    def deadline():
        pyatspi.Registry.stop()
        return False

    GLib.timeout_add(50, look)
    GLib.timeout_add(int(seconds * 1000), deadline)
    pyatspi.Registry.start()
    for o in result.get("objects", []):
        print(json.dumps(o), flush=True)
    return 0 if result else 1


if __name__ == "__main__":
    if sys.argv[1] == "announced":
        sys.exit(announced(float(sys.argv[2]), sys.argv[3], sys.argv[4]))
    sys.exit(widgets(sys.argv[2], float(sys.argv[3])))
