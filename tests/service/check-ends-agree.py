#!/usr/bin/env python3
"""Both ends of the wire cannot disagree: each change below is made to a copy of the interface's XML
only, the typed helpers are generated from that copy, and the ends' sources that use them are
compiled against it (syntax only, with the build's own flags). Each end a change concerns must fail
to build; with the XML unchanged every one of them builds (so a failure is the change's, not the
command's).

Usage: check-ends-agree.py SOURCE_DIR BUILD_DIR
"""

import concurrent.futures
import json
import os
import shlex
import subprocess
import sys
import tempfile

SOURCE, BUILD = sys.argv[1], sys.argv[2]
XML = os.path.join(SOURCE, "host/protocol/org.trovik.Extension1.xml")
DESKTOP_XML = os.path.join(SOURCE, "host/protocol/org.trovik.Desktop1.xml")
GENERATOR = os.path.join(SOURCE, "host/protocol/GenerateWire.py")

CLIENT = "host/plugins/common/SelectionCall.cpp"
CLIENT_MENUS = "host/plugins/common/Client.cpp"
CLIENT_ACTIONS = "host/plugins/common/ClientActions.cpp"
SERVICE_READS = "host/service/RequestParsing.cpp"
SERVICE_ANSWERS = "host/service/ExtensionService.cpp"
RESULTS = "host/protocol/Results.cpp"
MENU_READER = "host/plugins/common/MenuDecoding.cpp"
MENU_WRITER = "host/service/MenuEncoding.cpp"
FAKE = "tests/plugins/FakeService.cpp"
HELPER = "host/service/DesktopMain.cpp"
HELPER_CALLS = "host/service/DesktopHelper.cpp"
ENDS = [CLIENT, CLIENT_MENUS, CLIENT_ACTIONS, SERVICE_READS, SERVICE_ANSWERS, RESULTS, MENU_READER,
        MENU_WRITER, FAKE, HELPER, HELPER_CALLS]


def after(marker, added):
    return lambda xml: xml.replace(marker, marker + added, 1)


# (what changes, how the XML changes, the ends that must then fail to build); the service's
# private interface with its desktop helper is marked "desktop:".
CHANGES = [
    ("desktop: Place answers one more value",
     after('<method name="Place">', '<arg name="extra" type="u" direction="out"/>'),
     [HELPER, HELPER_CALLS]),
    ("desktop: Open takes an argument",
     lambda xml: xml.replace('<method name="Open"/>',
                             '<method name="Open"><arg name="extra" type="u" direction="in"/></method>'),
     [HELPER_CALLS]),
    ("GetMenu takes one more argument",
     after('<method name="GetMenu">', '<arg name="extra" type="u" direction="in"/>'),
     [CLIENT, SERVICE_READS, FAKE]),
    # The plugins' 32-bit count widens into the new type as it should; the readers must follow.
    ("ActivateWithSelectionFromFd's count becomes 64 bits",
     lambda xml: xml.replace(
         '<arg name="count" type="u" direction="in"/>\n      <arg name="context" type="a{sv}" '
         'direction="in"/>\n      <arg name="action_id"',
         '<arg name="count" type="t" direction="in"/>\n      <arg name="context" type="a{sv}" '
         'direction="in"/>\n      <arg name="action_id"', 1),
     [SERVICE_READS, FAKE]),
    ("Activate answers one more value",
     after('<method name="Activate">', '<arg name="extra" type="u" direction="out"/>'),
     [SERVICE_ANSWERS, FAKE]),
    ("ReleaseMenu takes one more argument",
     after('<method name="ReleaseMenu">', '<arg name="extra" type="u" direction="in"/>'),
     [CLIENT_ACTIONS, SERVICE_ANSWERS, FAKE]),
    ("GetDeferredMenu takes one more argument",
     after('<method name="GetDeferredMenu">', '<arg name="extra" type="u" direction="in"/>'),
     [CLIENT_MENUS, SERVICE_READS, FAKE]),
    ("Activate takes one more argument",
     after('<method name="Activate">', '<arg name="extra" type="u" direction="in"/>'),
     [CLIENT_ACTIONS, SERVICE_READS]),
    ("PrimaryText carries one more value",
     after('<signal name="PrimaryText">', '<arg name="extra" type="u"/>'),
     [RESULTS]),
    ("PanelAlpha carries one more value",
     after('<signal name="PanelAlpha">', '<arg name="extra" type="u"/>'),
     [RESULTS]),
    ("PanelText carries one more value",
     after('<signal name="PanelText">', '<arg name="extra" type="u"/>'),
     [RESULTS]),
    ("ActionFailed carries one more value",
     after('<signal name="ActionFailed">', '<arg name="extra" type="u"/>'),
     [RESULTS]),
    ("a menu entry gains a field",
     lambda xml: xml.replace('type="a(uusbsay)" direction="out"', 'type="a(uusbsayu)" direction="out"'),
     [MENU_READER, MENU_WRITER, FAKE]),
]


def commands():
    with open(os.path.join(BUILD, "compile_commands.json")) as f:
        entries = json.load(f)
    found = {}
    for entry in entries:
        relative = os.path.relpath(entry["file"], SOURCE)
        if relative in ENDS and relative not in found:
            found[relative] = entry
    missing = set(ENDS) - set(found)
    if missing:
        sys.exit("no compile command for " + ", ".join(sorted(missing)))
    return found


def syntax_only(entry, include):
    args = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    out = [args[0], "-I" + include, "-fsyntax-only"]
    skip = 0
    for arg in args[1:]:
        if skip:
            skip -= 1
            continue
        if arg in ("-o", "-MF", "-MT"):
            skip = 1
            continue
        if arg in ("-MD", "-c"):
            continue
        out.append(arg)
    return out, entry["directory"]


def builds(entry, include):
    argv, cwd = syntax_only(entry, include)
    done = subprocess.run(argv, cwd=cwd, capture_output=True, text=True)
    return done.returncode == 0, done.stderr


def generate(xml, desktop_xml, folder):
    os.makedirs(os.path.join(folder, "protocol"), exist_ok=True)
    for text, name, header, namespace in [
            (xml, "interface.xml", "ExtensionWire.h", "trovik_protocol::wire"),
            (desktop_xml, "desktop.xml", "DesktopWire.h", "trovik_protocol::desktop_wire")]:
        path = os.path.join(folder, name)
        with open(path, "w") as f:
            f.write(text)
        subprocess.run([sys.executable, GENERATOR, path, os.path.join(folder, "protocol", header),
                        namespace], check=True)


def main():
    with open(XML) as f:
        original = f.read()
    with open(DESKTOP_XML) as f:
        desktop = f.read()
    entries = commands()
    failures = []
    with tempfile.TemporaryDirectory() as work, concurrent.futures.ThreadPoolExecutor(4) as pool:
        jobs = []
        same = os.path.join(work, "unchanged")
        generate(original, desktop, same)
        for end in ENDS:
            jobs.append(("the XML unchanged", end, True, pool.submit(builds, entries[end], same)))
        for index, (what, change, concerned) in enumerate(CHANGES):
            on_desktop = what.startswith("desktop:")
            before = desktop if on_desktop else original
            changed = change(before)
            if changed == before:
                failures.append("%s: the change did not apply to the XML" % what)
                continue
            folder = os.path.join(work, "change%d" % index)
            if on_desktop:
                generate(original, changed, folder)
            else:
                generate(changed, desktop, folder)
            for end in concerned:
                jobs.append((what, end, False, pool.submit(builds, entries[end], folder)))
        for what, end, expected, job in jobs:
            built, errors = job.result()
            if built != expected:
                failures.append("%s: %s %s" % (what, end, "builds" if built else "does not build:\n" + errors[-2000:]))
            else:
                print("ok: %s: %s %s" % (what, end, "builds" if built else "fails to build"))
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
