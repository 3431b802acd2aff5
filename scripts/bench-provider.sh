#!/usr/bin/env bash
# What Trovik's plugin costs a file manager's main thread (one of host/plugins/file-managers.tsv)
# for a menu and a copy of FILES selected files (100,000 by default), the build's plugin
# (B) paired with another build of it (A, given as OLD-PLUGIN: an older one, for a before and
# after), A B A B, each run a process of its own that loads the module as the file manager does
# (bench/probe/*ProviderBench.cpp) and makes MENUS menus.
#   scripts/bench-provider.sh FILE-MANAGER OLD-PLUGIN [FILES [PAIRS [MENUS]]]
# On a private Xvfb and session bus (scripts/with-desktop.sh), with the build's trovik-extension
# started on that bus; the copies land on the Xvfb's CLIPBOARD, which xclip reads back.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/file-managers.sh
[ $# -ge 2 ] || { echo "usage: $0 $(fm_usage) OLD-PLUGIN [FILES [PAIRS [MENUS]]]" >&2; exit 2; }
if [ -z "${TROVIK_BENCH_DESKTOP:-}" ]; then
  exec scripts/with-desktop.sh env TROVIK_BENCH_DESKTOP=1 "$0" "$@"
fi
manager=$1
fm_known "$manager" || {
  echo "$0: no provider benchmark for \"$manager\" ($(fm_names | paste -sd' '))" >&2; exit 2; }
plugin=$(fm_get "$manager" plugin)
old=$(realpath -- "$2")
files=${3:-100000}
pairs=${4:-5}
menus=${5:-3}
build=$(realpath -- "${TROVIK_BUILD_DIR:-build}")
if [ "${TROVIK_NO_BUILD:-0}" != 1 ]; then
  cmake --build "$build" --target "trovik-$manager" trovik-extension \
    "trovik-$manager-provider-bench" >/dev/null
fi
harness=${TROVIK_PROVIDER_BENCH:-$build/trovik-$manager-provider-bench}
new=$build/$plugin

work=$(mktemp -d)
service=""
cleanup() {
  [ -z "$service" ] || kill "$service" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
"$build/trovik-extension" --idle-exit 0 >"$work/service.log" 2>&1 &
service=$!

echo "# $(date -u +%Y-%m-%dT%H:%M:%SZ), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) CPUs, Linux $(uname -r)"
echo "# $files files selected; $pairs pairs A B (A: $old, B: $new), $menus menus each; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
: >"$work/results"
for pair in $(seq 1 "$pairs"); do
  for variant in A B; do
    plugin=$old
    [ $variant = A ] || plugin=$new
    "$harness" "$plugin" "$files" "$menus" | sed "s/^/$variant $pair /" >>"$work/results"
    lines=$(xclip -o -selection clipboard 2>/dev/null | wc -l || true)
    echo "$variant $pair clipboard $lines" >>"$work/results"
    printf '' | xclip -selection clipboard -i
  done
done
python3 - "$work/results" "$files" <<'EOF'
import statistics, sys
rows = [l.split() for l in open(sys.argv[1])]
files = int(sys.argv[2])
def kv(row):
    return {k: v for k, v in (x.split('=') for x in row[4:] if '=' in x)}
def med(xs):
    return statistics.median(xs) if xs else float('nan')
names = {'A': 'older plugin', 'B': 'this plugin'}
per = {}
for variant in 'AB':
    menus = [r for r in rows if r[0] == variant and r[2] == 'menu']
    shown = [r for r in menus if kv(r)['items'] != '0']
    copies = [r for r in rows if r[0] == variant and r[2] == 'copy']
    clip = [r for r in rows if r[0] == variant and r[2] == 'clipboard']
    ms = [float(r[3]) for r in shown]
    per[variant] = {int(r[1]): [] for r in menus}
    for r in shown:
        per[variant][int(r[1])].append(float(r[3]))
    idle = [float(r[3].split('=')[1]) for r in rows if r[0] == variant and r[2] == 'idle']
    print("%-13s menu: median %8.2f ms (least %.2f, most %.2f), main thread's processor time median "
          "%.2f ms, %d of %d menus with Trovik's items, minor faults median %d" % (
              names[variant], med(ms), min(ms or [0]), max(ms or [0]),
              med([float(kv(r)['cpu']) for r in shown]), len(shown), len(menus),
              med([int(kv(r)['faults']) for r in shown])))
    print("%-13s idle: main-loop gap with nothing to do, median %6.2f ms (most %.2f)" % (
        names[variant], med(idle), max(idle or [0])))
    print("%-13s copy: activation median %6.2f ms (processor %.2f ms), main-loop stall median %6.2f ms"
          " (most %.2f), %d copies; clipboard held %s lines after each run" % (
              names[variant], med([float(r[3]) for r in copies]),
              med([float(kv(r)['cpu']) for r in copies]),
              med([float(kv(r)['stall']) for r in copies]),
              max([float(kv(r)['stall']) for r in copies] or [0]), len(copies),
              "/".join(r[3] for r in clip)))
ratios = []
for pair in per['A']:
    a, b = per['A'].get(pair, []), per['B'].get(pair, [])
    if a and b:
        ratios.append(med(a) / med(b))
if ratios:
    print("menu, older / this: median of %d paired ratios %.1f x (least %.1f, most %.1f)" % (
        len(ratios), med(ratios), min(ratios), max(ratios)))
EOF
echo "# load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
