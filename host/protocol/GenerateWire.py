#!/usr/bin/env python3
"""Writes the typed call, reply and signal helpers of a D-Bus interface from its XML.

gdbus-codegen writes the interface's introspection data; its typed helpers need GObject proxies
and skeletons, which would send each call to the name's owner of the moment (no start by
activation once an owner was seen) and each signal to every peer. This writes, for each method and
signal, a struct of plain functions instead: one that builds its arguments (a floating GVariant)
and one that reads them back, with one parameter per argument in the XML's order. Both ends of
the wire call them, so an argument added, removed or retyped in the XML breaks the build of every
end that has not followed.

Usage: GenerateWire.py INTERFACE.xml OUTPUT.h [NAMESPACE]   (default: trovik_protocol::wire)
"""

import sys
import xml.etree.ElementTree as ElementTree

# Basic types: the C type of an argument given, the C type read back, and the format letter.
BASIC = {
    "y": ("guchar", "guchar"),
    "b": ("gboolean", "gboolean"),
    "n": ("gint16", "gint16"),
    "q": ("guint16", "guint16"),
    "i": ("gint32", "gint32"),
    "u": ("guint32", "guint32"),
    "x": ("gint64", "gint64"),
    "t": ("guint64", "guint64"),
    "h": ("gint32", "gint32"),
    "d": ("double", "double"),
    "s": ("const char*", "const char*"),  # read back: borrowed from the parameters
    "o": ("const char*", "const char*"),
    "g": ("const char*", "const char*"),
}


def camel(name):
    return name[0].lower() + name[1:]


def parts(args):
    """(C name, type, given type, read type, format of one argument) for each argument."""
    out = []
    for index, arg in enumerate(args):
        signature = arg.get("type")
        name = arg.get("name") or "arg%d" % index
        words = name.split("_")
        cname = words[0] + "".join(w.capitalize() for w in words[1:])
        if signature in BASIC:
            given, read = BASIC[signature]
            fmt = signature
            read_fmt = "&" + signature if signature in "sog" else signature
        else:
            given, read = "GVariant*", "GVariant*"
            fmt = "@" + signature
            read_fmt = "@" + signature
        out.append((cname, signature, given, read, fmt, read_fmt))
    return out


def split(signature):
    """The complete types of a signature, in order ("uusbsay" gives u, u, s, b, s, ay)."""
    types, i = [], 0
    while i < len(signature):
        start = i
        while signature[i] == "a":
            i += 1
        if signature[i] in "({":
            depth = 0
            while True:
                depth += {"(": 1, "{": 1, ")": -1, "}": -1}.get(signature[i], 0)
                i += 1
                if depth == 0:
                    break
        else:
            i += 1
        types.append(signature[start:i])
    return types


def entry_helpers(args):
    """For an argument that is an array of structs, the functions that make and read one entry."""
    lines = []
    for arg in args:
        signature = arg.get("type")
        if not (signature.startswith("a(") and signature.endswith(")")):
            continue
        fields = [ElementTree.Element("arg", name="field%d" % i, type=t)
                  for i, t in enumerate(split(signature[2:-1]))]
        p = parts(fields)
        name = "".join(w.capitalize() for w in arg.get("name").split("_"))
        element = signature[1:]
        lines.append("  // One entry of %s: %s" % (arg.get("name"), element))
        lines.append("  struct %sEntry {" % name)
        lines.append('    static constexpr const char* kType = "%s";' % element)
        lines.append("    static GVariant* make(%s) {" % ", ".join("%s %s" % (a[2], a[0]) for a in p))
        lines.append('      return g_variant_new("(%s)"%s);' % ("".join(a[4] for a in p), "".join(", " + a[0] for a in p)))
        lines.append("    }")
        lines.append("    static bool read(GVariant* entry, %s) {" % ", ".join("%s* %s" % (a[3], a[0]) for a in p))
        lines.append("      if (!entry || !g_variant_is_of_type(entry, G_VARIANT_TYPE(kType))) return false;")
        lines.append('      g_variant_get(entry, "(%s)"%s);' % ("".join(a[5] for a in p), "".join(", " + a[0] for a in p)))
        lines.append("      return true;")
        lines.append("    }")
        lines.append("  };")
    return lines


def helpers(kind, name, direction, args):
    """The two functions that build and read one direction of a method or a signal."""
    p = parts(args)
    signature = "(" + "".join(a[1] for a in p) + ")"
    build_fmt = "(" + "".join(a[4] for a in p) + ")"
    read_fmt = "(" + "".join(a[5] for a in p) + ")"
    lines = []
    lines.append("  // %s %s %s: %s" % (kind, name, direction, signature))
    lines.append('  static constexpr const char* k%sType = "%s";' % (direction, signature))
    given = ", ".join("%s %s" % (a[2], a[0]) for a in p)
    lines.append("  // Containers are taken as GVariants of their type (floating ones are sunk).")
    lines.append("  static GVariant* %s(%s) {" % (camel(direction), given))
    if p:
        values = "".join(", " + a[0] for a in p)
        lines.append('    return g_variant_new("%s"%s);' % (build_fmt, values))
    else:
        lines.append('    return g_variant_new("()");')
    lines.append("  }")
    read = ", ".join("%s* %s" % (a[3], a[0]) for a in p)
    lines.append("  // False when `parameters` are not of k%sType; containers come back as new" % direction)
    lines.append("  // references, strings borrowed from `parameters`.")
    sep = ", " if p else ""
    lines.append("  static bool read%s(GVariant* parameters%s%s) {" % (direction, sep, read))
    lines.append("    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(k%sType))) {" % direction)
    lines.append("      return false;")
    lines.append("    }")
    if p:
        lines.append('    g_variant_get(parameters, "%s"%s);' % (read_fmt, "".join(", " + a[0] for a in p)))
    lines.append("    return true;")
    lines.append("  }")
    lines.extend(entry_helpers(args))
    return lines


def main():
    source, output = sys.argv[1], sys.argv[2]
    namespace = sys.argv[3] if len(sys.argv) > 3 else "trovik_protocol::wire"
    tree = ElementTree.parse(source)
    out = [
        "// Written by GenerateWire.py from %s: do not edit." % source.rsplit("/", 1)[-1],
        "#pragma once",
        "",
        "#include <glib.h>",
        "",
        "namespace %s {" % namespace,
        "",
    ]
    for interface in tree.getroot().iter("interface"):
        iname = interface.get("name")
        out.append('inline constexpr const char* kInterface = "%s";' % iname)
        for annotation in interface.findall("annotation"):
            key = annotation.get("name").rsplit(".", 1)[-1]
            out.append('inline constexpr const char* k%s = "%s";' % (key, annotation.get("value")))
        out.append("")
        for method in interface.findall("method"):
            name = method.get("name")
            args = method.findall("arg")
            ins = [a for a in args if a.get("direction", "in") == "in"]
            outs = [a for a in args if a.get("direction") == "out"]
            out.append("struct %s {" % name)
            out.append('  static constexpr const char* kName = "%s";' % name)
            out.extend(helpers("method", name, "In", ins))
            out.extend(helpers("method", name, "Out", outs))
            out.append("};")
            out.append("")
        for signal in interface.findall("signal"):
            name = signal.get("name")
            out.append("struct %s {" % name)
            out.append('  static constexpr const char* kName = "%s";' % name)
            out.extend(helpers("signal", name, "Args", signal.findall("arg")))
            out.append("};")
            out.append("")
        for prop in interface.findall("property"):
            out.append('inline constexpr const char* kProperty%s = "%s";' % (prop.get("name"), prop.get("name")))
            out.append('inline constexpr const char* kProperty%sType = "%s";' % (prop.get("name"), prop.get("type")))
        out.append("")
    out.append("}  // namespace %s" % namespace)
    with open(output, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
