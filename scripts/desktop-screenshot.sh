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
    # Until the panel covers the white of xlogo where it goes.
    xwd -root -silent | scripts/xwd-crop.py docs/desktop-hud.png 130 120 400 200 \
        --when-dark 186,260 && break
  done
  wait $host
  kill $logo
  rm -rf "$home"
'
