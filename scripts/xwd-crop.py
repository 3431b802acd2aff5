#!/usr/bin/env python3
"""Crops an X Window Dump (as `xwd -root` writes it, on standard input) to a PNG.

Usage: xwd -root -silent | scripts/xwd-crop.py OUT.png X Y WIDTH HEIGHT [--when-dark X,Y]
With --when-dark, writes nothing and exits 1 unless the pixel at X,Y is dark (every channel at
most 80): for waiting until a dark panel covers a light window.
"""
import struct
import sys
import zlib

args = sys.argv[1:]
dark_at = None
if "--when-dark" in args:
    i = args.index("--when-dark")
    dark_at = tuple(map(int, args[i + 1].split(",")))
    del args[i:i + 2]
out, (x0, y0, width, height) = args[0], map(int, args[1:5])
dump = sys.stdin.buffer.read()
header = struct.unpack(">25I", dump[:100])
bytes_per_pixel, bytes_per_line = header[11] // 8, header[12]
start = header[0] + header[19] * 12  # past the header and the colour map


def rgb(x, y):  # pixels are stored least significant byte first: blue, green, red
    at = start + y * bytes_per_line + x * bytes_per_pixel
    return dump[at:at + 3][::-1]


if dark_at and max(rgb(*dark_at)) > 80:
    sys.exit(1)
rows = b"".join(b"\0" + b"".join(rgb(x, y) for x in range(x0, x0 + width))
                for y in range(y0, y0 + height))


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


with open(out, "wb") as png:
    png.write(b"\x89PNG\r\n\x1a\n"
              + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
              + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
