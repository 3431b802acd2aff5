#!/usr/bin/env bash
# Makes docs/dolphin-menu.png: Dolphin with Trovik's items in its contextual menu, "Copy Path As"
# open, on a private desktop. Dolphin's menus are drawn in their own windows, which a dump of the
# root window leaves black on Xvfb, so each shown window is dumped by itself and laid over the
# root's dump. Builds nothing: run after building trovik-dolphin and trovik-extension.
# Usage: scripts/dolphin-screenshot.sh   (it runs itself under scripts/with-desktop.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${TROVIK_SCREENSHOT_DESKTOP:-}" ]; then
  exec env TROVIK_SCREENSHOT_DESKTOP=1 scripts/with-desktop.sh "$0" "$@"
fi
work=$(mktemp -d)
dolphin_pid=""
cleanup() {
  [ -n "$dolphin_pid" ] && kill -- -"$dolphin_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
mkdir -p "$work/home/run" "$work/Photos" "$work/Photos/2024 trip" && chmod 700 "$work/home/run"
for name in "beach at dusk.jpg" "notes (draft).txt" "it's here.png"; do : >"$work/Photos/$name"; done
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
export XDG_DATA_HOME="$work/home/.local/share" XDG_RUNTIME_DIR="$work/home/run"
export QT_QPA_PLATFORM=xcb TROVIK_NO_BUILD=1
setsid scripts/try.sh dolphin "$work/Photos" >/dev/null 2>&1 &
dolphin_pid=$!
window=""
for _ in $(seq 1 300); do
  window=$(xdotool search --onlyvisible --class dolphin 2>/dev/null | head -n1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "$0: Dolphin did not open" >&2; exit 1; }
xdotool windowfocus --sync "$window"
# Until the folder is listed (a key pressed before would cancel the listing).
for _ in $(seq 1 100); do
  xdotool key ctrl+a ctrl+c
  [ "$(xclip -o -selection clipboard -t text/uri-list 2>/dev/null | grep -c file://)" = 4 ] && break
  sleep 0.1
done
xdotool key --delay 100 Right shift+Right shift+Right
xdotool key Menu
sleep 1
xdotool key --delay 150 Up Up Right
sleep 1
xwd -root -silent >"$work/root.xwd"
shots=()
for id in $(xdotool search --onlyvisible --class dolphin); do
  [ "$id" = "$window" ] && continue
  xwd -id "$id" -silent >"$work/$id.xwd"
  eval "$(xdotool getwindowgeometry --shell "$id")"
  shots+=("$work/$id.xwd:$X:$Y")
done
eval "$(xdotool getwindowgeometry --shell "$window")"
python3 - "$work/root.xwd" "docs/dolphin-menu.png" "$X" "$Y" "$WIDTH" "$HEIGHT" "${shots[@]}" <<'PY'
import struct, sys, zlib

def load(path):
    dump = open(path, "rb").read()
    h = struct.unpack(">25I", dump[:100])
    width, height, bpp, line = h[4], h[5], h[11] // 8, h[12]
    start = h[0] + h[19] * 12
    return [[dump[start + y * line + x * bpp:start + y * line + x * bpp + 3][::-1]
             for x in range(width)] for y in range(height)]

root, out = load(sys.argv[1]), sys.argv[2]
x0, y0, width, height = map(int, sys.argv[3:7])
x1, y1 = x0 + width, y0 + height
for shot in sys.argv[7:]:
    path, sx, sy = shot.rsplit(":", 2)
    pixels, sx, sy = load(path), int(sx), int(sy)
    for y, row in enumerate(pixels):
        for x, pixel in enumerate(row):
            if 0 <= sy + y < len(root) and 0 <= sx + x < len(root[0]):
                root[sy + y][sx + x] = pixel
    # The picture holds the window and its menus, with a margin.
    x1 = min(len(root[0]), max(x1, sx + len(pixels[0]) + 8))
    y1 = min(len(root), max(y1, sy + len(pixels) + 8))
width, height = x1 - x0, y1 - y0
rows = b"".join(b"\0" + b"".join(root[y][x] for x in range(x0, x0 + width))
                for y in range(y0, y0 + height))
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
with open(out, "wb") as png:
    png.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
              + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
PY
echo "docs/dolphin-menu.png"
