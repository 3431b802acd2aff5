#!/usr/bin/env bash
# Builds the coverage preset (g++ with --coverage), runs the tests that need no desktop, and prints
# the line and branch coverage of the extension's folders and of the Foundation stand-in, per
# folder and per file, with gcovr. Branches that only throw, and those the compiler adds that no
# input can take, are left out of the branch figures.
# Usage: scripts/coverage.sh   (the report is also kept in build-coverage/coverage/)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset coverage
cmake --build --preset coverage
# The build runs the test programs to list their tests; count only the test run.
find build-coverage -name '*.gcda' -delete
source scripts/file-managers.sh
ctest --preset coverage -LE "desktop|$(fm_labels)|wayland"

folders=(extension text prefs hud platform/foundation)
filters=()
for f in "${folders[@]}"; do filters+=(--filter "$f/"); done
out=build-coverage/coverage
mkdir -p "$out"
# Counters are updated atomically (-fprofile-update=atomic), since the tests run threads; should
# gcov still print a line gcovr cannot read, that line is skipped and named in gcovr.log.
if ! gcovr --root . --object-directory build-coverage "${filters[@]}" \
  --exclude-throw-branches --exclude-unreachable-branches --gcov-ignore-parse-errors \
  --json-summary "$out/summary.json" --txt "$out/lines.txt" >/dev/null 2>"$out/gcovr.log"; then
  cat "$out/gcovr.log" >&2
  exit 1
fi
python3 - "$out/summary.json" "${folders[@]}" <<'EOF'
import json, sys
summary = json.load(open(sys.argv[1]))
folders = sys.argv[2:]
def pct(covered, total):
    return f"{100.0 * covered / total:5.1f}%" if total else "    -"
rows = {f: [0, 0, 0, 0] for f in folders}
print(f"{'file':<52} {'lines':>17} {'branches':>17}")
for entry in sorted(summary["files"], key=lambda e: e["filename"]):
    name = entry["filename"]
    folder = max((f for f in folders if name.startswith(f + "/")), key=len, default=None)
    if folder is None:
        continue
    counts = [entry["line_covered"], entry["line_total"], entry["branch_covered"], entry["branch_total"]]
    rows[folder] = [a + b for a, b in zip(rows[folder], counts)]
    print(f"{name:<52} {pct(counts[0], counts[1])} {counts[0]:>5}/{counts[1]:<5} "
          f"{pct(counts[2], counts[3])} {counts[2]:>5}/{counts[3]:<5}")
print()
print(f"{'folder':<52} {'lines':>17} {'branches':>17}")
total = [0, 0, 0, 0]
for f in folders:
    c = rows[f]
    total = [a + b for a, b in zip(total, c)]
    print(f"{f + '/':<52} {pct(c[0], c[1])} {c[0]:>5}/{c[1]:<5} {pct(c[2], c[3])} {c[2]:>5}/{c[3]:<5}")
c = total
print(f"{'all':<52} {pct(c[0], c[1])} {c[0]:>5}/{c[1]:<5} {pct(c[2], c[3])} {c[2]:>5}/{c[3]:<5}")
EOF
