#!/usr/bin/env bash
# Makes docs/desktop-hud.png: a real confirmation panel on an X11 desktop (a private Xvfb with an
# xlogo window under the pointer), shot with xwd and cropped around the panel.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target trovik-host trovik-clipboard-keeper >/dev/null
exec scripts/with-desktop.sh bash -c '
  set -euo pipefail
  xlogo -geometry 420x300+120+90 & logo=$!
  for _ in $(seq 1 100); do xdotool search --onlyvisible --class xlogo >/dev/null && break; done
  xdotool mousemove 330 200
  home=$(mktemp -d)
  build/trovik-host --desktop --user-home "$home" --select /home/demo/Reports/Q3\ summary.pdf \
      --select /home/demo/Reports/Q3\ figures.numbers action copyShell: >/dev/null & host=$!
  # The fade-in takes a fifth of a second; the panel stays for a little over one.
  for _ in $(seq 1 200); do
    xwd -root -silent >"$home/shot.xwd"
    python3 - "$home/shot.xwd" docs/desktop-hud.png <<PY && break
import struct, sys, zlib
d = open(sys.argv[1], "rb").read()
h = struct.unpack(">25I", d[:100])
bpp, bpl, start = h[11] // 8, h[12], h[0] + h[19] * 12
px = lambda x, y: d[start + y * bpl + x * bpp: start + y * bpl + x * bpp + 3]
if max(px(186, 260)) > 80: sys.exit(1)  # the white of xlogo still shows where the panel goes
x0, y0, w, hh = 130, 120, 400, 200
rows = b"".join(b"\0" + b"".join(px(x, y)[::-1] for x in range(x0, x0 + w)) for y in range(y0, y0 + hh))
chunk = lambda t, b: struct.pack(">I", len(b)) + t + b + struct.pack(">I", zlib.crc32(t + b))
open(sys.argv[2], "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, hh, 8, 2, 0, 0, 0))
                              + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
PY
  done
  wait $host
  kill $logo
  rm -rf "$home"
'
