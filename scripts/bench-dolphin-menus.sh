#!/usr/bin/env bash
# What Dolphin keeps of its contextual menus, with Trovik's plugin and without it (the peer): on
# the X display given (run it inside scripts/with-desktop.sh), Dolphin opens a folder in a home of
# its own, the folder's menu is opened and closed WARM times, then MENUS times more, and Dolphin's
# resident memory and minor page faults are read before and after those; runs alternate with the
# plugin and without (A B A B ...). Prints one line per run and the median growth per menu of each.
# The build's plugin and service must be built (cmake --build build --target trovik-dolphin
# trovik-extension).
# Usage: scripts/with-desktop.sh scripts/bench-dolphin-menus.sh [MENUS [PAIRS [WARM]]]
set -euo pipefail
cd "$(dirname "$0")/.."
menus=${1:-200}
pairs=${2:-2}
warm=${3:-20}
build=$(realpath -- "${TROVIK_BUILD_DIR:-build}")
[ -n "${DISPLAY:-}" ] && [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] ||
  { echo "$0: run inside scripts/with-desktop.sh" >&2; exit 2; }
for needed in qtplugins/kf5/kfileitemaction/trovik-dolphin.so trovik-extension; do
  [ -e "$build/$needed" ] || { echo "$0: $build/$needed is missing: build it first" >&2; exit 1; }
done

work=$(mktemp -d)
service_pid=""
dolphin_pid=""
cleanup() {
  for pid in $dolphin_pid $service_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
mkdir -p "$work/folder/sub folder"
touch "$work/folder/a b.txt" "$work/folder/c"
"$build/trovik-extension" --idle-exit 0 </dev/null >/dev/null 2>&1 &
service_pid=$!

windows() { xdotool search --onlyvisible --class dolphin 2>/dev/null || true; }
# Opens the folder's menu from the keyboard and closes it, each time waiting for it to show and go;
# the menu's height goes to menu_height (taller with Trovik's items).
menu_height=0
menu_once() {
  local before now menu=""
  before=$(windows)
  xdotool key Menu
  for _ in $(seq 1 200); do
    now=$(windows)
    menu=$(comm -13 <(sort <<<"$before") <(sort <<<"$now") | head -n1)
    [ -n "$menu" ] && break
    sleep 0.01
  done
  [ -n "$menu" ] && menu_height=$(xdotool getwindowgeometry --shell "$menu" | sed -n 's/^HEIGHT=//p')
  xdotool key Escape
  for _ in $(seq 1 200); do [ "$(windows | wc -l)" -le "$(wc -l <<<"$before")" ] && break; sleep 0.01; done
}
# Resident kB and minor faults of a process.
memory() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }
faults() { awk '{print $10}' "/proc/$1/stat"; }

run() {  # run with|without
  local home="$work/home-$1-$RANDOM"
  mkdir -p "$home"
  local plugins=()
  [ "$1" = with ] && plugins=(QT_PLUGIN_PATH="$build/qtplugins")
  env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
    XDG_DATA_HOME="$home/.local/share" QT_QPA_PLATFORM=xcb "${plugins[@]}" \
    dolphin --new-window "$work/folder" </dev/null >/dev/null 2>&1 &
  dolphin_pid=$!
  local window=""
  for _ in $(seq 1 600); do
    window=$(xdotool search --onlyvisible --class dolphin 2>/dev/null | head -n1 || true)
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "$0: Dolphin did not open" >&2; exit 1; }
  xdotool windowfocus --sync "$window"
  xdotool mousemove --window "$window" 600 430 click 1
  for _ in $(seq 1 "$warm"); do menu_once; done
  local rss0 faults0 rss1 faults1
  rss0=$(memory "$dolphin_pid")
  faults0=$(faults "$dolphin_pid")
  for _ in $(seq 1 "$menus"); do menu_once; done
  rss1=$(memory "$dolphin_pid")
  faults1=$(faults "$dolphin_pid")
  kill "$dolphin_pid"
  wait "$dolphin_pid" 2>/dev/null || true
  dolphin_pid=""
  echo "$1 $rss0 $rss1 $faults0 $faults1 $menu_height"
}

echo "# $(date -u +%FT%TZ), $(sed -n 's/^model name[^:]*: *//p' /proc/cpuinfo | head -n1), $(nproc) CPUs, Linux $(uname -r); $menus menus after $warm"
results="$work/results"
for _ in $(seq 1 "$pairs"); do
  run with | tee -a "$results"
  run without | tee -a "$results"
done | awk -v menus="$menus" '{printf "%-8s RSS %d -> %d kB (%+.2f kB per menu), minor faults %+d, menu %d px high\n", $1, $2, $3, ($3 - $2) / menus, $5 - $4, $6}'
python3 - "$results" "$menus" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
menus = int(sys.argv[2])
for kind in ("with", "without"):
    growth = [(int(r[2]) - int(r[1])) / menus for r in rows if r[0] == kind]
    faults = [(int(r[4]) - int(r[3])) / menus for r in rows if r[0] == kind]
    print(f"median {kind:<8} {statistics.median(growth):+.2f} kB per menu, "
          f"{statistics.median(faults):.1f} minor faults per menu")
PY
