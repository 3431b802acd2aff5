#!/usr/bin/env bash
# Makes the pictures of Trovik in Nautilus, Nemo and Caja (docs/<file manager>-menu.png):
# each file manager opened by scripts/try.sh on a folder of a few files (/srv/Project), as the
# invoking user when run with sudo, everything selected and the contextual menu opened by the
# keyboard. Run as root under scripts/with-desktop.sh, after building (TROVIK_NO_BUILD=1 is
# passed on). Menus are windows of their own that `xwd -root` shows black on Xvfb (GTK 4's and,
# here, GTK 3's): the menu window is dumped by itself.
# Usage: scripts/with-desktop.sh scripts/file-manager-screenshots.sh [FILE-MANAGER...]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/file-managers.sh
# By default, the file managers whose pictures this script makes (host/plugins/file-managers.tsv).
managers=("$@")
[ ${#managers[@]} -gt 0 ] || mapfile -t managers < <(fm_where pictures file-manager-screenshots.sh)
folder=/srv/Project
mkdir -p "$folder/Notes"
for name in "Budget 2026.ods" "Meeting notes.txt" "README.md" "photo.png"; do
  [ -e "$folder/$name" ] || : >"$folder/$name"
done
export GSK_RENDERER=cairo TROVIK_NO_BUILD=1

# The window's own dump, at its size, as a PNG.
dump() {
  local dumped
  dumped=$(mktemp)
  xwd -id "$1" -silent >"$dumped"
  python3 - "$dumped" "$2" <<'PY'
import struct, subprocess, sys
header = struct.unpack(">25I", open(sys.argv[1], "rb").read()[:100])
with open(sys.argv[1], "rb") as dump:
    subprocess.run(["python3", "scripts/xwd-crop.py", sys.argv[2], "0", "0", str(header[4]),
                    str(header[5])], stdin=dump, check=True)
PY
  rm -f "$dumped"
}

for manager in "${managers[@]}"; do
  [ "$(fm_get "$manager" pictures 2>/dev/null)" = file-manager-screenshots.sh ] ||
    { echo "$0: no pictures for $manager" >&2; exit 2; }
  class=$(fm_get "$manager" window-class)
  setsid scripts/try.sh "$manager" "$folder" >/dev/null 2>&1 &
  started=$!
  window=""
  for _ in $(seq 1 300); do
    window=$(xdotool search --onlyvisible --name '^Project$' 2>/dev/null | head -n1 || true)
    [ -n "$window" ] && break
    sleep 0.2
  done
  [ -n "$window" ] || { echo "$0: $manager did not open" >&2; kill -- -"$started"; exit 1; }
  xdotool windowsize --sync "$window" 900 560 || true
  xdotool windowfocus --sync "$window"
  xdotool mousemove --window "$window" 560 250 click 1
  sleep 2
  xdotool key ctrl+a
  sleep 2
  xdotool key shift+F10
  sleep 2
  xdotool key Up Up Up
  sleep 2
  menu=$(xdotool search --onlyvisible --class "$class" | grep -vx "$window" | tail -n1)
  dump "$menu" "docs/$manager-menu.png"
  xdotool key Escape
  kill -- -"$started" 2>/dev/null || true
  wait "$started" 2>/dev/null || true
  sleep 1
done
ls -la docs/*-menu.png
