#!/usr/bin/env bash
# Makes docs/wayland-thunar-hud.png: the panel after "Copy Path" in Thunar on Wayland (weston with
# Xwayland, Thunar on GTK's Wayland backend, the results applied by Thunar's window), on a sample
# folder /tmp/trovik-demo, Thunar running as you. On a private Xvfb, as the other pictures.
#   sudo scripts/wayland-thunar-screenshot.sh
# Root binds the build's plugin over Thunar's extension folder in a private mount namespace (as
# scripts/try.sh does); everything else (the session bus, weston, the service, Thunar) runs as the
# user who called sudo: Thunar run as root shows a warning bar. TROVIK_NO_BUILD=1 skips building.
set -euo pipefail
self=$(realpath "$0")
cd "$(dirname "$0")/.."

if [ "${1:-}" = --shoot ]; then
  # Inside: the user's session bus and weston; the picture, into the user's temporary home.
  sample=$2 home=$3 build=$4
  out() { DISPLAY="$TROVIK_OUTPUT_DISPLAY" "$@"; }
  # Finds, in a shot of weston's output, the middle of the first selected icon, or says whether
  # the panel shows under a point: scripts/xwd-crop.py's reading of the X Window Dump.
  look() {  # look icon | look panel X Y <DUMP | look window <DUMP
    if [ "$1" = icon ]; then out xwd -root -silent; else cat; fi | python3 -c '
import struct, sys
dump = sys.stdin.buffer.read()
h = struct.unpack(">25I", dump[:100])
bpp, bpl, start, width, height = h[11] // 8, h[12], h[0] + h[19] * 12, h[4], h[5]
def rgb(x, y):
    at = start + y * bpl + x * bpp
    return tuple(dump[at:at + 3][::-1])
def blue(p):  # the colour of a selected icon
    return p[0] < 90 and 100 < p[1] < 170 and p[2] > 190
if sys.argv[1] == "icon":  # a square of the selection colour: a selected icon
    for y in range(60, height - 40, 2):
        for x in range(0, width - 40, 2):
            if all(blue(rgb(x + dx, y + dy)) for dx in (0, 30) for dy in (0, 30)):
                print(x + 15, y + 15)
                sys.exit(0)
    sys.exit(1)
def light_run(y):  # where the first run of 600 light pixels on row y starts
    run = 0
    for x in range(0, width):
        run = run + 1 if min(rgb(x, y)) > 200 else 0
        if run >= 600:
            return x - run + 1
    return None
if sys.argv[1] == "window":  # the first light row 600 wide is the title bar: its top left
    for y in range(0, height - 20):
        if light_run(y) is not None:
            print(light_run(y + 4) - 1, y)  # past its rounded corners, and the border line
            sys.exit(0)
    sys.exit(1)
x, y = int(sys.argv[2]), int(sys.argv[3])  # dark below the point, 24 points down, 300 wide
sys.exit(0 if all(rgb(x + dx, y + 60)[0] < 70 for dx in (-130, 0, 130)) else 1)
' "$@"
  }
  "$build/trovik-extension" --user-home "$home" </dev/null >/dev/null 2>&1 &
  service=$!
  GDK_BACKEND=wayland NO_AT_BRIDGE=1 thunar "$sample" </dev/null >/dev/null 2>&1 &
  thunar=$!
  trap 'kill $thunar $service 2>/dev/null || true' EXIT
  icon=""
  for _ in $(seq 1 120); do
    out xdotool key ctrl+a
    icon=$(look icon) && break
    sleep 0.5
  done
  [ -n "$icon" ] || { echo "$0: Thunar did not show the folder" >&2; exit 1; }
  read -r x y <<<"$icon"
  # The service has loaded the extension, so that the menu does not miss the plugin's deadline.
  for _ in $(seq 1 100); do
    gdbus introspect --session --dest org.trovik.Extension --object-path /org/trovik/Extension \
      >/dev/null 2>&1 && break
    sleep 0.2
  done
  sleep 1  # the window at rest
  shown=0
  for _ in 1 2 3; do  # a menu walk whose key went astray is made again
    out xdotool mousemove "$x" "$y" click 3
    sleep 1.5
    out xdotool key --delay 150 Up Up Up Return  # Copy Path, the third item from the bottom
    # The shot: once the panel shows, a moment later, when its fade-in (a fifth of a second) is
    # over; it stays for about a second.
    for _ in $(seq 1 60); do
      out xwd -root -silent >"$home/shot.xwd"
      look panel "$x" "$y" <"$home/shot.xwd" && { shown=1; break; }
    done
    if [ $shown -eq 1 ]; then
      sleep 0.2
      out xwd -root -silent >"$home/later.xwd"
      look panel "$x" "$y" <"$home/later.xwd" && mv "$home/later.xwd" "$home/shot.xwd"
    fi
    [ $shown -eq 1 ] && break
    out xdotool key Escape
    sleep 2
  done
  [ $shown -eq 1 ] || { echo "$0: no panel showed" >&2; exit 1; }
  # Thunar's whole window, wherever weston put it.
  read -r left top < <(look window <"$home/shot.xwd")
  scripts/xwd-crop.py "$home/shot.png" "$left" "$top" 640 517 <"$home/shot.xwd"
  exit 0
fi

[ "$(id -u)" -eq 0 ] || { echo "$0: needs root to bind the plugin folder (run it with sudo)" >&2; exit 1; }
[ -n "${SUDO_USER:-}" ] && [ "${SUDO_UID:-0}" != 0 ] || {
  echo "$0: run it with sudo from your own account: Thunar runs as you" >&2; exit 1; }
as_user=(setpriv --reuid="$SUDO_UID" --regid="$SUDO_GID" --init-groups)
user_home=$(getent passwd "$SUDO_USER" | cut -d: -f6)
build=$(realpath build)
if [ "${TROVIK_NO_BUILD:-0}" != 1 ]; then
  scripts/setup.sh >/dev/null
  "${as_user[@]}" env HOME="$user_home" cmake --preset default >/dev/null
  "${as_user[@]}" env HOME="$user_home" cmake --build build --target trovik-thunar trovik-extension >/dev/null
fi

# A folder whose path reads well in the panel: made fresh, never one that is there already.
sample=/tmp/trovik-demo
mkdir "$sample" || { echo "$0: $sample is there already: remove it" >&2; exit 1; }
# Thunar's side pane names the home folder by its name: the user's, not a temporary one.
homes=$(mktemp -d)
chmod 755 "$homes"
home=$homes/$SUDO_USER
mkdir "$home"
plugins=$(mktemp -d)
trap 'rm -rf "$sample" "$homes" "$plugins"' EXIT INT TERM
mkdir "$sample/Reports"
touch "$sample/Q3 summary.pdf" "$sample/notes.md" "$sample/budget.ods"
chown -R "$SUDO_UID:$SUDO_GID" "$sample" "$home"
# The plugin folder, as scripts/try.sh makes it: the distribution's modules, and the build's.
extensions=$(pkg-config --variable=extensionsdir thunarx-3)
chmod 755 "$plugins"
for module in "$extensions"/*.so; do
  [ -e "$module" ] || continue
  [ "$(basename "$module")" = trovik-thunar.so ] || cp "$module" "$plugins/"
done
ln -s "$build/thunarx/trovik-thunar.so" "$plugins/"

scripts/with-desktop.sh unshare -m --propagation private sh -c \
  'mount --bind "$1" "$2" && shift 2 && exec "$@"' sh "$plugins" "$extensions" \
  "${as_user[@]}" env HOME="$home" USER="$SUDO_USER" LOGNAME="$SUDO_USER" \
  dbus-run-session -- scripts/with-wayland.sh --xwayland "$self" --shoot "$sample" "$home" "$build"
cp "$home/shot.png" docs/wayland-thunar-hud.png
chown --reference=docs docs/wayland-thunar-hud.png
