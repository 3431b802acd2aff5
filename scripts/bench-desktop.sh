#!/usr/bin/env bash
# The desktop backend's figures, on a private Xvfb display (scripts/with-desktop.sh):
#  - HUD.show on the desktop backend (Google Benchmark, median of three repetitions);
#  - how long xclip takes to read a copy of 1,000,000 paths served by trovik-host's keeper, against
#    the same bytes served by xclip itself: the two alternate (A B A B ...), and the median of the
#    per-pair ratios is printed with the machine it ran on.
# Usage: scripts/bench-desktop.sh [pairs]   (default 7)
set -euo pipefail
cd "$(dirname "$0")/.."
pairs="${1:-7}"
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target trovik-host trovik-clipboard-keeper trovik_desktop_bench >/dev/null
exec scripts/with-desktop.sh python3 - "$pairs" <<'PY'
import os, re, statistics, subprocess, sys, tempfile, time

pairs = int(sys.argv[1])
cpu = next((re.sub(r"\s+", " ", l.split(":", 1)[1]).strip()
            for l in open("/proc/cpuinfo") if l.startswith("model name")), "unknown processor")
print(f"# {time.strftime('%Y-%m-%d')}, {cpu}, {os.cpu_count()} CPUs, Xvfb {os.environ['DISPLAY']}")

out = subprocess.run(["build-release/trovik_desktop_bench", "--benchmark_repetitions=3",
                      "--benchmark_report_aggregates_only=true"],
                     capture_output=True, text=True, check=True).stdout
for line in out.splitlines():
    if "_median" in line:
        print("HUD.show on the desktop (median):", " ".join(line.split()[1:3]))

work = tempfile.mkdtemp()
paths = [f"/srv/archive/{i % 1000:03d}/file-{i:07d}.dat" for i in range(1_000_000)]
listing = os.path.join(work, "list")
with open(listing, "wb") as f:
    f.write(b"".join(p.encode() + b"\0" for p in paths))
text = "\n".join(paths).encode()
home = os.path.join(work, "home")
os.mkdir(home)

def read_seconds():
    start = time.perf_counter()
    got = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True,
                         check=True).stdout
    seconds = time.perf_counter() - start
    assert got == text, "the CLIPBOARD does not hold the copy"
    return seconds

def served_by_trovik():
    subprocess.run(["build-release/trovik-host", "--desktop", "--user-home", home,
                    "--select-from", listing, "action", "copyPlain:"],
                   check=True, stdout=subprocess.DEVNULL)
    return read_seconds()

def served_by_xclip():
    subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=text, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return read_seconds()

ratios, ours, theirs = [], [], []
for _ in range(pairs):
    a, b = served_by_trovik(), served_by_xclip()
    ours.append(a); theirs.append(b); ratios.append(a / b)
print(f"xclip reading 1,000,000 paths ({len(text) / 1e6:.1f} MB): served by trovik "
      f"{statistics.median(ours) * 1e3:.0f} ms, by xclip {statistics.median(theirs) * 1e3:.0f} ms "
      f"(medians of {pairs})")
print(f"median ratio trovik / xclip: {statistics.median(ratios):.2f} x "
      f"(per pair: {', '.join(f'{r:.2f}' for r in ratios)})")
PY
