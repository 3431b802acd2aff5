#!/usr/bin/env bash
# What a file manager pays for Trovik through the plugin library: builds the optimised benchmark
# and service, runs them on a private Xvfb display (for the copy read by xclip), the runs of each
# figure interleaved with those of the others and of the peer (a bare D-Bus round trip to the same
# service), and prints the medians, page faults and the ratio to the peer. Extra arguments go to
# Google Benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target trovik_plugin_bench trovik-extension >/dev/null
out="$(mktemp)"
scripts/with-desktop.sh build-release/trovik_plugin_bench --benchmark_format=json \
  --benchmark_out="$out" --benchmark_out_format=json --benchmark_repetitions=9 \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true "$@" >/dev/null
python3 - "$out" <<'PY'
import json, platform, re, sys
report = json.load(open(sys.argv[1]))
ctx = report["context"]
cpu = next((re.sub(r"\s+", " ", line.split(":", 1)[1]).strip()
            for line in open("/proc/cpuinfo") if line.startswith("model name")), "unknown processor")
print(f"# {ctx['date']}, {cpu}, {ctx['num_cpus']} CPUs, Linux {platform.release()}, "
      f"medians of 9 interleaved runs")
scale = {"ns": 1e-3, "us": 1, "ms": 1e3, "s": 1e6}
median = {}
for b in report["benchmarks"]:
    if b.get("aggregate_name") != "median":
        continue
    name = b["run_name"]
    median[name] = b["real_time"] * scale[b["time_unit"]]
    faults = f"  {b['page_faults']:,.0f} page faults" if "page_faults" in b else ""
    print(f"{name:44s} {b['real_time']:10.3f} {b['time_unit']}{faults}")
peer = median.get("BM_ServiceRoundTrip")
if peer:
    for name, us in median.items():
        if name.startswith("BM_MenuRoundTrip"):
            print(f"{name + ' / bare round trip':44s} {us / peer:10.2f} x")
PY
rm -f "$out"
