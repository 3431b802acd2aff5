#!/usr/bin/env bash
# The same 1,000,000 paths copied in the shell style by trovik-host and joined by Python's
# shlex.join, both as whole processes, timed A B A B, and the ratio.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target trovik-host >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
python3 - "$work" "$PWD/build-release/trovik-host" <<'PY'
import os, subprocess, sys, time
work, host = sys.argv[1], sys.argv[2]
folders = ["Documents/Projects", "Desktop", "Pictures/Holiday 2026", "Library/Mobile Documents",
           "Downloads", "Music/Café"]
names = ["report-final.pdf", "notes.md", "it's done.txt", "IMG_4021.HEIC", "budget_2026.xlsx",
         "Screenshot 2026-12-01.png"]
paths = [f"/Users/alexandra/{folders[i % 6]}/{i}-{names[(i // 6) % 6]}" for i in range(1_000_000)]
listing = os.path.join(work, "paths")
with open(listing, "wb") as f:
    f.write(b"".join(p.encode() + b"\0" for p in paths))
joiner = os.path.join(work, "join.py")
with open(joiner, "w") as f:
    f.write("import shlex, sys\n"
            "paths = open(sys.argv[1], 'rb').read().split(b'\\0')[:-1]\n"
            "text = shlex.join(p.decode('utf-8', 'surrogateescape') for p in paths)\n"
            "open(sys.argv[2], 'w', encoding='utf-8', errors='surrogateescape').write(text)\n")
home = os.path.join(work, "home")
os.makedirs(home)
a = [host, "--user-home", home, "--select-from", listing, "--pasteboard-out",
     os.path.join(work, "a.txt"), "action", "copyShell:"]
b = [sys.executable, joiner, listing, os.path.join(work, "b.txt")]
def timed(cmd):
    start = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start
runs = {"trovik-host": [], "shlex.join": []}
for _ in range(2):
    runs["trovik-host"].append(timed(a))
    runs["shlex.join"].append(timed(b))
for name, t in runs.items():
    print(f"{name:12s} " + "  ".join(f"{x * 1000:8.1f} ms" for x in t))
best_a, best_b = min(runs["trovik-host"]), min(runs["shlex.join"])
print(f"shlex.join / trovik-host: {best_b / best_a:.2f} x (best of two each)")
PY
