#!/usr/bin/env bash
# Builds the optimised benchmarks and prints one line per figure, then the copy's cost against a
# plain memcpy of the same bytes. Extra arguments go to Google Benchmark (--benchmark_filter=...).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target trovik_bench >/dev/null
out="$(mktemp)"
# Three repetitions of each; the median is reported, as single runs on a shared machine wander.
build-release/trovik_bench --benchmark_format=json --benchmark_out="$out" --benchmark_out_format=json \
  --benchmark_repetitions=3 --benchmark_report_aggregates_only=true "$@" >/dev/null
python3 - "$out" <<'PY'
import json, sys
report = json.load(open(sys.argv[1]))
ctx = report["context"]
import platform, re
cpu = next((re.sub(r"\s+", " ", line.split(":", 1)[1]).strip()
            for line in open("/proc/cpuinfo") if line.startswith("model name")), "unknown processor")
print(f"# {ctx['date']}, {cpu}, {ctx['num_cpus']} CPUs at {ctx['mhz_per_cpu']} MHz, "
      f"Linux {platform.release()}, {ctx.get('library_build_type', '')} benchmark library")
times = {}
for b in report["benchmarks"]:
    if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
        continue
    unit = b["time_unit"]
    base = b.get("run_name", b["name"])
    name = base + (f" [{b['label']}]" if b.get("label") else "")
    times[base] = (b["real_time"], unit)
    extra = ""
    if "bytes_per_second" in b:
        extra = f"  {b['bytes_per_second'] / 1e9:.2f} GB/s"
    if "panels_left" in b:
        extra += f"  panels left: {int(b['panels_left'])}"
    if "page_faults" in b:
        extra += f"  {b['page_faults']:,.0f} page faults"
    if "growth_x_detail" in b:
        extra += f"  memory grew {b['growth_x_detail']:.2f} x the detail"
    print(f"{name:58s} {b['real_time']:12.3f} {unit}{extra}")
def ms(name):
    t, unit = times[name]
    return t * {"ns": 1e-6, "us": 1e-3, "ms": 1, "s": 1e3}[unit]
for n in ("100000", "1000000"):
    copy, mem = f"BM_CopyFromHostCallToPasteboard/{n}", f"BM_MemcpyOfTheShellText/{n}"
    if copy in times and mem in times:
        print(f"{'copy of ' + n + ' items / memcpy of its text':58s} {ms(copy) / ms(mem):12.2f} x")
PY
rm -f "$out"
