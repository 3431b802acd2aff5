#!/usr/bin/env bash
# The same 1,000,000 paths copied in the shell style by trovik-host and joined by Python's
# shlex.join, both as whole processes, alternating A B A B (PAIRS pairs, default 7): each side's
# median time, page faults and peak memory, and the median of the per-pair ratios. Two sets of
# paths: the typical ones (some with spaces, an apostrophe or an accent), and quoting-heavy ones
# (spaces, apostrophes and accents in most of them).
#   scripts/bench-vs-shlex.sh [OTHER-TROVIK-HOST]
# With another build's trovik-host (for a before and after), each pair runs it too, after a
# shlex.join of its own, and the two builds' ratio is printed as well. IDLE=SECONDS waits that long
# before each trovik-host instead of running it right after shlex.join (memory then as a user's
# first copy after a pause finds it).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target trovik-host >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
other="${1:+$(realpath -- "$1")}"
python3 - "$work" "$PWD/build-release/trovik-host" "$other" <<'PY'
import os, subprocess, sys, time
work, host, other = sys.argv[1], sys.argv[2], sys.argv[3]
idle = float(os.environ.get("IDLE", "0"))
folders = ["Documents/Projects", "Desktop", "Pictures/Holiday 2026", "Library/Mobile Documents",
           "Downloads", "Music/Café"]
names = ["report-final.pdf", "notes.md", "it's done.txt", "IMG_4021.HEIC", "budget_2026.xlsx",
         "Screenshot 2026-12-01.png"]
typical = [f"/Users/alexandra/{folders[i % 6]}/{i}-{names[(i // 6) % 6]}" for i in range(1_000_000)]
heavy_folders = ["Mes Documents/Projets d'été", "Bureau", "Photos/Vacances à Noël",
                 "Bibliothèque/Documents mobiles", "Téléchargements", "Musique/Café crème"]
heavy_names = ["rapport final.pdf", "l'été dernier.md", "it's done.txt", "IMG 4021.HEIC",
               "budget_2026.xlsx", "Capture d'écran 2026-12-01.png", "notes.md"]
heavy = [f"/home/anaïs/{heavy_folders[i % 6]}/{i} {heavy_names[(i // 6) % 7]}"
         for i in range(1_000_000)]
joiner = os.path.join(work, "join.py")
with open(joiner, "w") as f:
    f.write("import shlex, sys\n"
            "paths = open(sys.argv[1], 'rb').read().split(b'\\0')[:-1]\n"
            "text = shlex.join(p.decode('utf-8', 'surrogateescape') for p in paths)\n"
            "open(sys.argv[2], 'w', encoding='utf-8', errors='surrogateescape').write(text)\n")
home = os.path.join(work, "home")
os.makedirs(home)
usage_file = os.path.join(work, "usage")
def timed(cmd):
    # The whole process: wall time, and its page faults and peak memory as /usr/bin/time reads
    # them (a small parent, so the peak is the command's own, not inherited from this script).
    start = time.perf_counter()
    subprocess.run(["/usr/bin/time", "-f", "%U %S %R %F %M", "-o", usage_file] + cmd, check=True,
                   stdout=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    fields = open(usage_file).read().split()[-5:]
    user, system = float(fields[0]), float(fields[1])
    minor, major, peak = map(int, fields[2:])
    return elapsed, minor + major, peak, user + system
pairs = int(os.environ.get("PAIRS", "7"))
def median(values):
    values = sorted(values)
    middle = len(values) // 2
    return values[middle] if len(values) % 2 else (values[middle - 1] + values[middle]) / 2
cpu = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo")
            if line.startswith("model name")), "unknown processor")
print(f"# {os.cpu_count()} x {cpu}; load average before: {open('/proc/loadavg').read().split()[0]}")
for workload, paths in (("typical", typical), ("quoting-heavy", heavy)):
    listing = os.path.join(work, "paths")
    with open(listing, "wb") as f:
        f.write(b"".join(p.encode() + b"\0" for p in paths))
    def copy(program):
        return [program, "--user-home", home, "--select-from", listing, "--pasteboard-out",
                os.path.join(work, "a.txt"), "action", "copyShell:"]
    b = [sys.executable, joiner, listing, os.path.join(work, "b.txt")]
    runs = {"trovik-host": [], "shlex.join": []}
    if other:
        runs["other build"], runs["its shlex.join"] = [], []
    for _ in range(pairs):  # A B A B ...: both sides see the same machine
        runs["shlex.join"].append(timed(b))
        if idle:
            time.sleep(idle)
        runs["trovik-host"].append(timed(copy(host)))
        if other:
            runs["its shlex.join"].append(timed(b))
            if idle:
                time.sleep(idle)
            runs["other build"].append(timed(copy(other)))
    output = os.path.getsize(os.path.join(work, "a.txt"))
    print(f"{workload}: {len(paths):,} paths, {output / 1e6:.1f} MB of shell text; {pairs} pairs, "
          f"A B A B")
    for name, rs in runs.items():
        print(f"  {name:14s} median {median([r[0] for r in rs]) * 1000:7.1f} ms "
              f"(processor {median([r[3] for r in rs]) * 1000:7.1f} ms)   "
              f"page faults {median([r[1] for r in rs]):9,.0f}   "
              f"peak memory {median([r[2] for r in rs]) / 1024:6.1f} MB "
              f"({median([r[2] for r in rs]) * 1024 / output:.2f} x the output)")
    def ratio(label, over, under):
        ratios = [b[0] / a[0] for a, b in zip(runs[under], runs[over])]
        print(f"  {label}: {median(ratios):.2f} x (median of {pairs} pairs; "
              f"least {min(ratios):.2f}, most {max(ratios):.2f})")
        # On a busy machine the wall-clock ratio also measures who waited for a processor; the
        # processor time each used (user and system) does not.
        cpu = [b[3] / a[3] for a, b in zip(runs[under], runs[over])]
        print(f"  {'by processor time':>{len(label)}s}: {median(cpu):.2f} x (least {min(cpu):.2f}, "
              f"most {max(cpu):.2f})")
    ratio("shlex.join / trovik-host", "shlex.join", "trovik-host")
    if other:
        ratio("its shlex.join / other build", "its shlex.join", "other build")
        ratio("other build / trovik-host", "other build", "trovik-host")
print(f"# load average after: {open('/proc/loadavg').read().split()[0]}")
PY
