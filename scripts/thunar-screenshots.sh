#!/usr/bin/env bash
# Makes docs/thunar-menu.png (Trovik's items in Thunar's contextual menu) and
# docs/thunar-hud.png (the confirmation panel after "Copy Path"), with Thunar opened by
# scripts/thunar.sh on a sample folder, on a private Xvfb display. Needs root, as scripts/thunar.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
exec scripts/with-desktop.sh bash -c '
  set -euo pipefail
  # A folder whose path reads well in the panel: made fresh, never one that is there already.
  sample=/tmp/trovik-demo; home=$(mktemp -d)
  mkdir "$sample" || { echo "/tmp/trovik-demo is there already: remove it" >&2; exit 1; }
  mkdir "$sample/Reports"; touch "$sample/Q3 summary.pdf" "$sample/notes.md" "$sample/budget.ods"
  HOME=$home scripts/thunar.sh "$sample" >/dev/null 2>&1 & thunar=$!
  for _ in $(seq 1 300); do w=$(xdotool search --onlyvisible --class Thunar 2>/dev/null | head -1) && [ -n "$w" ] && break; done
  sleep 1
  shot() {  # shot FILE X Y W H
    xwd -root -silent | scripts/xwd-crop.py "$@"
  }
  xdotool windowfocus --sync "$w"
  xdotool mousemove 420 330 click 1
  sleep 0.3
  xdotool key ctrl+a
  sleep 0.3
  xdotool key shift+F10
  sleep 0.7
  shot docs/thunar-menu.png 170 100 470 560
  xdotool key --delay 100 Escape
  sleep 0.5
  xdotool mousemove 420 330 click 1
  xdotool mousemove 360 150 click 1 key --delay 100 ctrl+a shift+F10
  sleep 0.8
  xdotool key --delay 100 Up Up Up Return
  sleep 0.5
  shot docs/thunar-hud.png 170 100 470 300
  sleep 1.5
  kill -- -$thunar 2>/dev/null || kill $thunar
  rm -rf "$sample" "$home"
'
