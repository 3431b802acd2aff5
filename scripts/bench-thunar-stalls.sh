#!/usr/bin/env bash
# What Thunar's main thread goes through with Trovik's plugin, against Thunar without it, on a
# folder of FILES files (100,000 by default), everything selected: the longest stall of its main
# loop while it selects everything, while it opens the contextual menu, and while Copy Path
# copies; what Trovik's menu provider and Thunar's own providers cost per menu; how often the
# settings file is opened on Thunar's main thread; Thunar's minor page faults per menu.
#   sudo scripts/bench-thunar-stalls.sh [FILES [PAIRS [MENUS]]]
# It runs on a private Xvfb and session bus of its own (scripts/with-desktop.sh) and starts Thunar
# by scripts/try.sh (root: the plugin folder is bound in a mount namespace), with the build's
# probe (build/trovik-stall-probe.so, bench/probe/) preloaded: a 1 ms GLib timeout on Thunar's main
# context whose longest gap between ticks is the longest stall. PAIRS rounds of A B (A: without
# Trovik's plugin, B: with the build's), each a fresh Thunar on the folder, MENUS menus each;
# TROVIK_BENCH_OLD_PLUGIN=FILE adds a third variant, C, with that build of the plugin (an older
# one, for a before and after). Medians over all menus of a variant, and the median of the paired
# (B over A) differences per round.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${TROVIK_BENCH_DESKTOP:-}" ]; then
  exec scripts/with-desktop.sh env TROVIK_BENCH_DESKTOP=1 "$0" "$@"
fi
files=${1:-100000}
pairs=${2:-3}
menus=${3:-3}
[ "$(id -u)" -eq 0 ] || { echo "$0: needs root (scripts/try.sh binds Thunar's plugin folder)" >&2; exit 1; }
build=$(realpath -- "${TROVIK_BUILD_DIR:-build}")
if [ "${TROVIK_NO_BUILD:-0}" != 1 ]; then
  cmake --build "$build" --target trovik-thunar trovik-extension trovik-settings \
    trovik-stall-probe >/dev/null
fi
probe=$build/trovik-stall-probe.so
[ -e "$probe" ] || { echo "$0: $probe is missing: build it first" >&2; exit 1; }

work=$(mktemp -d)
group=""
cleanup() {
  [ -n "$group" ] && kill -TERM -- "-$group" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
mkdir "$work/folder"
python3 - "$work/folder" "$files" <<'EOF'
import os, sys
folder, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    os.close(os.open(os.path.join(folder, "file %06d.txt" % i), os.O_CREAT | os.O_WRONLY, 0o644))
EOF

keys() { xdotool key --delay 60 "$@"; }
windows() { { xdotool search --onlyvisible --class Thunar 2>/dev/null || true; } | sort; }
# mark NAME: the probe's figures since the previous mark, as "NAME gap=... trovik=...", once
# Thunar's main loop runs again (with 100,000 files Thunar's own work may hold it for minutes).
mark() {
  timeout 1800 sh -c 'echo "mark $1" >"$2"' sh "$1" "$work/fifo" || true
  for _ in $(seq 1 36000); do
    line=$(grep "^$1 " "$work/probe.log" 2>/dev/null | tail -n1 || true)
    if [ -n "$line" ] && [ "$line" != "${2:-}" ]; then echo "$line"; return; fi
    sleep 0.05
  done
  echo "$1 gap=nan"
}
field() { sed -n "s/.* $2=\([^ ]*\).*/\1/p" <<<"$1"; }
clip() { xclip -o -selection clipboard 2>/dev/null || true; }
faults() { awk '{print $10}' "/proc/$1/stat" 2>/dev/null || echo 0; }

# Starts Thunar (with the plugin file, or "none"), waits until the folder has loaded (two quiet
# seconds in a row), and leaves the view focused.
start_thunar() {
  rm -f "$work/probe.log"
  mkfifo "$work/fifo" 2>/dev/null || true
  TROVIK_THUNAR_PLUGIN=$1 TROVIK_NO_BUILD=1 TROVIK_BUILD_DIR=$build LD_PRELOAD=$probe \
    TROVIK_PROBE_FIFO=$work/fifo TROVIK_PROBE_LOG=$work/probe.log \
    setsid scripts/try.sh thunar "$work/folder" >"$work/thunar.log" 2>&1 &
  group=$!
  for _ in $(seq 1 600); do
    window=$(windows | head -n1)
    [ -n "$window" ] && break
    sleep 0.2
  done
  [ -n "$window" ] || { echo "Thunar did not open:" >&2; cat "$work/thunar.log" >&2; exit 1; }
  thunar_pid=$(pgrep -g "$group" -x thunar | head -n1 || true)
  local quiet=0 previous=""
  for i in $(seq 1 1800); do
    sleep 1
    previous=$(mark "load$i" "$previous")
    gap=$(field "$previous" gap)
    # (No gap at all: no tick came, the main loop is held.)
    if awk -v g="$gap" 'BEGIN { exit !(g > 0 && g < 40) }'; then quiet=$((quiet + 1)); else quiet=0; fi
    [ $quiet -ge 2 ] && break
  done
  xdotool windowfocus --sync "$window"
  xdotool mousemove 420 420 click 1
  sleep 1
  mark settle >/dev/null
}

stop_thunar() {
  kill -TERM -- "-$group" 2>/dev/null || true
  wait "$group" 2>/dev/null || true
  group=""
  for _ in $(seq 1 100); do [ -z "$(windows)" ] && break; sleep 0.1; done
}

# Opens the menu over everything selected; prints its height ("" if none showed).
open_menu() {
  local before after menu=""
  before=$(windows)
  keys shift+F10
  for _ in $(seq 1 6000); do
    after=$(windows)
    menu=$(comm -13 <(echo "$before") <(echo "$after") | head -n1)
    [ -n "$menu" ] && break
    sleep 0.1
  done
  [ -z "$menu" ] || xdotool getwindowgeometry --shell "$menu" | sed -n 's/^HEIGHT=//p'
}

close_menus() {
  local base=$1
  for _ in 1 2 3; do
    [ "$(windows)" = "$base" ] && return
    keys Escape
    sleep 0.5
  done
}

plain_height=""  # the items' menu's height without Trovik's items
results=$work/results
: >"$results"
# round VARIANT PLUGIN-FILE: one fresh Thunar, MENUS menus; appends "variant phase gap trovik
# others settings faults" lines to the results.
round() {
  local variant=$1 plugin=$2
  start_thunar "$plugin"
  local base
  base=$(windows)
  for m in $(seq 1 "$menus"); do
    keys ctrl+a
    sleep 2
    line=$(mark "select$m")
    echo "$variant select $(field "$line" gap) $(field "$line" trovik) $(field "$line" others)" \
      "$(field "$line" settings) 0 $(field "$line" calls)" >>"$results"
    local f0 height
    f0=$(faults "$thunar_pid")
    height=$(open_menu)
    sleep 1
    line=$(mark "menu$m")
    echo "$variant menu $(field "$line" gap) $(field "$line" trovik) $(field "$line" others)" \
      "$(field "$line" settings) $(( $(faults "$thunar_pid") - f0 )) $(field "$line" calls)" \
      >>"$results"
    if [ "$plugin" = none ]; then
      [ -n "$plain_height" ] || plain_height=$height
      f0=$(faults "$thunar_pid")
      close_menus "$base"
      sleep 1
      line=$(mark "close$m")
      echo "$variant close $(field "$line" gap) 0 0 $(field "$line" settings)" \
        "$(( $(faults "$thunar_pid") - f0 )) 0" >>"$results"
      continue
    fi
    if [ -z "$height" ] || [ -z "$plain_height" ] || [ "$height" -le "$plain_height" ]; then
      echo "# $variant menu $m: no Trovik items (height ${height:-none}), no copy" >>"$results"
      close_menus "$base"
      mark "close$m" >/dev/null
      continue
    fi
    # Copy Path: third from the bottom (then "Copy Path As" and Properties...).
    local before_text
    before_text=$(clip | head -c 64 | md5sum)
    f0=$(faults "$thunar_pid")
    keys Up Up Up Return
    local copied=no
    for _ in $(seq 1 600); do
      if [ "$(clip | head -c 64 | md5sum)" != "$before_text" ] &&
         [ "$(clip | wc -l)" -ge $((files - 1)) ]; then
        copied=yes
        break
      fi
      sleep 0.1
    done
    sleep 1
    line=$(mark "copy$m")
    echo "$variant copy $(field "$line" gap) 0 0 $(field "$line" settings)" \
      "$(( $(faults "$thunar_pid") - f0 )) 0" >>"$results"
    [ $copied = yes ] || echo "# $variant copy $m: the clipboard did not get $files lines" >>"$results"
    close_menus "$base"
    # The next copy must change the clipboard: empty it.
    printf '' | xclip -selection clipboard -i
    sleep 0.5
  done
  stop_thunar
}

echo "# $(date -u +%Y-%m-%dT%H:%M:%SZ), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) CPUs, Linux $(uname -r)"
echo "# $files files selected; $pairs rounds of A B${TROVIK_BENCH_OLD_PLUGIN:+ C}, $menus menus each; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for pair in $(seq 1 "$pairs"); do
  round A none
  round B "$build/thunarx/trovik-thunar.so"
  [ -z "${TROVIK_BENCH_OLD_PLUGIN:-}" ] || round C "$TROVIK_BENCH_OLD_PLUGIN"
  echo "# round $pair done; load average $(cut -d' ' -f1-3 /proc/loadavg)"
done
grep '^#' "$results" || true
python3 - "$results" "$menus" <<'EOF'
import statistics, sys
rows = [l.split() for l in open(sys.argv[1]) if l.strip() and not l.startswith('#')]
menus = int(sys.argv[2])
names = {'A': 'without Trovik', 'B': 'with Trovik', 'C': 'older plugin'}
def values(variant, phase, column):
    return [float(r[column]) for r in rows if r[0] == variant and r[1] == phase and r[column] != 'nan']
def med(xs):
    return statistics.median(xs) if xs else float('nan')
print("%-16s %-7s %9s %9s %10s %6s %10s %7s %4s" % ("", "phase", "stall ms", "(max)", "trovik ms",
      "calls", "others ms", "faults", "n"))
for variant in 'ABC':
    for phase in ('select', 'menu', 'close', 'copy'):
        gaps = values(variant, phase, 2)
        if not gaps:
            continue
        print("%-16s %-7s %9.1f %9.1f %10.2f %6.0f %10.2f %7.0f %4d" % (
            names[variant], phase, med(gaps), max(gaps), med(values(variant, phase, 3)),
            med(values(variant, phase, 7)), med(values(variant, phase, 4)),
            med(values(variant, phase, 6)), len(gaps)))
settings = sum(int(r[5]) for r in rows if len(r) > 5 and r[5].isdigit())
print("settings file opened on Thunar's main thread: %d times" % settings)
for variant in 'BC':
    for phase in ('select', 'menu', 'copy'):
        a, b = values('A', 'close' if phase == 'copy' else phase, 2), values(variant, phase, 2)
        n = min(len(a), len(b))
        if n:
            diffs = [b[i] - a[i] for i in range(n)]
            print("%s - without, %s stall%s: median of %d paired differences %+.1f ms" % (
                names[variant], phase, " (against closing the menu)" if phase == "copy" else "",
                n, med(diffs)))
EOF
echo "# load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
