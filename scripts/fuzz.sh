#!/usr/bin/env bash
# Builds the libFuzzer targets (clang 14, AddressSanitizer and UBSan) and runs each one for the
# given number of seconds (default 60) from its seed corpus in fuzz/corpus/. What a run finds
# stays in fuzz-out/: the growing corpus and any crash-* file, which reproduces with
#   build-fuzz/fuzz/fuzz_<Target> fuzz-out/<Target>/crash-...
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
scripts/setup.sh
cmake --preset fuzz >/dev/null
targets=(SettingsReader SettingsWriter StringsFile Format ShellQuote)
cmake --build --preset fuzz --target "${targets[@]/#/fuzz_}"
# Five frames of allocation stack in reports are enough to place a fault, and recording thirty on
# every allocation costs a tenth of the rate.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:malloc_context_size=5"
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp"
failed=0
for target in "${targets[@]}"; do
  work="fuzz-out/$target"
  mkdir -p "$work"
  echo "== fuzz_$target for ${seconds}s"
  mkdir -p "$work/corpus"
  # The settings fuzzers take inputs long enough to nest past every bound and to hold many keys.
  # Their coverage has many features, whose entropic bookkeeping would cost a third of the rate.
  # A query of a file of this length takes well under a millisecond, even under the sanitizers
  # and with objects shared over and over: an input that takes a second is a fault, and so is
  # one that builds more than a few MiB.
  case "$target" in
    Settings*) extra=(-max_len=8192 -entropic=0 -timeout=1 -malloc_limit_mb=64) ;;
    *) extra=(-max_len=4096 -timeout=10) ;;
  esac
  if ! build-fuzz/fuzz/"fuzz_$target" -max_total_time="$seconds" -rss_limit_mb=2048 \
       "${extra[@]}" \
       -artifact_prefix="$work/" -print_final_stats=1 "$work/corpus" "fuzz/corpus/$target" \
       > "$work/log" 2>&1 < /dev/null; then
    failed=1
    echo "fuzz_$target FAILED; see $work/log"
    tail -n 40 "$work/log"
  else
    grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$work/log" | sed 's/^/  /'
    # "Done N runs in S second(s)": the inputs a second over the whole run.
    sed -nE 's/^Done ([0-9]+) runs in ([0-9]+) second.*/\1 \2/p' "$work/log" |
      awk '{ printf "  inputs per second: %d\n", ($2 > 0 ? $1 / $2 : $1) }'
  fi
done
exit $failed
