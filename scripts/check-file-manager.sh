#!/usr/bin/env bash
# What a file manager's contextual menu costs it with Trovik's plugin, read from outside as a user
# sees it: on the X display given (run it inside scripts/with-desktop.sh), the file manager opens
# a folder of FILES files (10,000 by default) with the build's plugin (scripts/try.sh), all of them
# are selected, and the menu is opened and closed from the keyboard MENUS times (100). Then the
# first menu's wait is timed with the extension service answering, stopped (SIGSTOP), just killed
# and absent. Prints the file manager's resident memory after the first ten menus and after all,
# and each wait (key press to the menu's window), in milliseconds.
# The build's plugin, its service and settings program must be built (the default preset's tree,
# or TROVIK_BUILD_DIR). WITHOUT_PLUGIN=1 starts the file manager as it is, without Trovik's plugin
# (the peer for its memory), with the service running all the same.
# The file managers, their window classes, the keys that open their menus and how each starts are
# rows of host/plugins/file-managers.tsv.
# Usage: scripts/with-desktop.sh scripts/check-file-manager.sh FILE-MANAGER [FILES [MENUS]]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/file-managers.sh
[ $# -ge 1 ] || { echo "usage: $0 $(fm_usage) [FILES [MENUS]]" >&2; exit 2; }
manager=$1
files=${2:-10000}
menus=${3:-100}
[ -n "${DISPLAY:-}" ] && [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] ||
  { echo "$0: run inside scripts/with-desktop.sh" >&2; exit 2; }
fm_known "$manager" ||
  { echo "$0: no file manager \"$manager\" ($(fm_names | paste -sd' '))" >&2; exit 2; }
# Its window class, and the key that opens its menu (Dolphin's view takes the menu key only; the
# GTK views both).
class=$(fm_get "$manager" window-class)
key=$(fm_get "$manager" menu-key)
build=$(realpath -- "${TROVIK_BUILD_DIR:-build}")

work=$(mktemp -d)
service_pid=""
manager_pid=""  # scripts/try.sh, which waits for the file manager
pid=""          # the file manager itself
cleanup() {
  [ -z "$service_pid" ] || kill -CONT "$service_pid" 2>/dev/null || true
  [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
  for waited in $manager_pid $service_pid; do
    kill "$waited" 2>/dev/null || true
    wait "$waited" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

mkdir -p "$work/folder" "$work/home"
(cd "$work/folder" && seq -f 'file %05g.txt' 1 "$files" | xargs -d '\n' touch)

# The service on this bus, started here (and never again by scripts/try.sh, which starts one only
# where none runs), so that it can be stopped and killed.
start_service() {
  "$build/trovik-extension" --idle-exit 0 </dev/null >/dev/null 2>&1 &
  service_pid=$!
  for _ in $(seq 1 200); do
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.NameHasOwner org.trovik.Extension 2>/dev/null |
      grep -q true && return
    sleep 0.05
  done
  echo "$0: the service did not start" >&2
  exit 1
}
start_service

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
export XDG_DATA_HOME="$work/home/.local/share" GSK_RENDERER=cairo QT_QPA_PLATFORM=xcb
if [ "${WITHOUT_PLUGIN:-0}" = 1 ]; then
  read -r -a start <<<"$(fm_get "$manager" start | tr ',' ' ')"
  "${start[@]}" "$work/folder" </dev/null >"$work/manager.log" 2>&1 &
else
  TROVIK_NO_BUILD=1 TROVIK_BUILD_DIR="$build" scripts/try.sh "$manager" "$work/folder" \
    </dev/null >"$work/manager.log" 2>&1 &
fi
manager_pid=$!

visible() { xdotool search --onlyvisible --class "$class" 2>/dev/null | sort || true; }
window=""
for _ in $(seq 1 600); do
  window=$(xdotool search --onlyvisible --class "$class" 2>/dev/null | head -n1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { cat "$work/manager.log" >&2; echo "$0: $manager did not open" >&2; exit 1; }
pid=$(xdotool getwindowpid "$window")
xdotool windowactivate --sync "$window" 2>/dev/null || true
xdotool windowfocus --sync "$window"
sleep 1  # the folder's listing
# The view (right of the side pane, below the tool bars), on an empty spot or an icon.
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove --window "$window" $((WIDTH * 7 / 10)) $((HEIGHT * 6 / 10)) click 1
xdotool key ctrl+a
sleep 0.5

# Opens the menu from the keyboard, waits for its window, closes it and waits for it to go;
# prints the wait for it to show, in milliseconds, and its height in pixels (taller with Trovik's
# items: a GTK 4 popover may map before it has its final size, so the height is read a moment
# later).
menu_once() {
  local before now start shown="" menu height=0
  before=$(visible)
  start=$(date +%s%N)
  xdotool key "$key"
  for _ in $(seq 1 1000); do
    now=$(visible)
    if [ "$now" != "$before" ]; then shown=$(( ($(date +%s%N) - start) / 1000000 )); break; fi
    sleep 0.005
  done
  if [ -n "$shown" ]; then
    sleep 0.2
    menu=$(comm -13 <(echo "$before") <(visible) | tail -n1)
    [ -z "$menu" ] || height=$(xdotool getwindowgeometry --shell "$menu" | sed -n 's/^HEIGHT=//p')
  fi
  xdotool key Escape
  for _ in $(seq 1 400); do [ "$(visible)" = "$before" ] && break; sleep 0.005; done
  echo "${shown:-none} ms, ${height:-0} px"
}
rss() { awk '/^VmRSS:/ {print $2}' "/proc/$pid/status"; }

for _ in $(seq 1 10); do menu_once >/dev/null; done
after10=$(rss)
waits=()
for _ in $(seq 11 "$menus"); do waits+=("$(menu_once | cut -d' ' -f1)"); done
after=$(rss)
echo "$manager$([ "${WITHOUT_PLUGIN:-0}" = 1 ] && echo ' without the plugin'): $files files selected; resident memory after 10 menus $after10 kB, after $menus $after kB ($(( after - after10 )) kB)"
median() { printf '%s\n' "$@" | grep -v none | sort -n | awk '{a[NR]=$1} END {print (NR ? a[int((NR+1)/2)] : "none")}'; }
echo "  menu shown after: median $(median "${waits[@]}") ms of $(( menus - 10 )) menus ($(printf '%s\n' "${waits[@]}" | grep -c none || true) not seen)"

# Each after a pause: the GTK file managers' plugins reuse the menu of the same files for two
# seconds, without asking the service.
pause() { sleep 2.5; }
pause
answering=$(menu_once)
kill -STOP "$service_pid"
pause
stopped_first=$(menu_once)
pause
stopped_next=$(menu_once)
kill -CONT "$service_pid"
pause
again=$(menu_once)
kill -KILL "$service_pid"
wait "$service_pid" 2>/dev/null || true
service_pid=""
killed=$(menu_once)
pause
absent=$(menu_once)
echo "  menu shown after, the service answering: $answering; stopped: $stopped_first, then $stopped_next; going on: $again; just killed: $killed; absent: $absent"
