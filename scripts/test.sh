#!/usr/bin/env bash
# Installs what is needed, builds everything with warnings as errors and runs the test suite. With
# the default preset the tests of the real desktop (label desktop, and each file manager's suite,
# labelled by its name in host/plugins/file-managers.tsv) run too, one at a time, on a private
# Xvfb display with a session bus of their own (scripts/with-desktop.sh), and then those of a
# Wayland session (label wayland) with Xwayland on such a display, once under each of weston,
# mutter, kwin_wayland and sway (scripts/with-wayland.sh).
# Usage: scripts/test.sh [preset]   (presets: default, asan, tsan; see CMakePresets.json)
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
source scripts/file-managers.sh
# Every suite that needs a display: one left out of the first set would run without one.
on_display="desktop|$(fm_labels)"
scripts/setup.sh
cmake --preset "$preset"
cmake --build --preset "$preset"
ctest --preset "$preset" -LE "$on_display|wayland"
if [ "$preset" = default ]; then
  # A desktop test that fails runs again, up to three times in all: on a loaded machine a key
  # that xdotool sends can still go astray. Each suite's own runs (docs/TESTING.md) are without
  # this. None may take more than ten minutes.
  scripts/with-desktop.sh ctest --preset "$preset" -L "$on_display" \
    --parallel 1 --repeat until-pass:3 --timeout 600
  # The Wayland suites once under each compositor (scripts/with-wayland.sh): one that cannot
  # start fails its run. All of them run; the script fails after, when one did.
  failed=()
  for compositor in weston mutter kwin sway; do
    scripts/with-desktop.sh scripts/with-wayland.sh --compositor "$compositor" --xwayland \
      ctest --preset "$preset" -L wayland --parallel 1 --repeat until-pass:3 --timeout 600 ||
      failed+=("$compositor")
  done
  if [ ${#failed[@]} -gt 0 ]; then
    echo "$0: the Wayland suites failed under: ${failed[*]}" >&2
    exit 1
  fi
fi
