#!/usr/bin/env bash
# Installs what is needed, builds everything with warnings as errors and runs the test suite.
# Usage: scripts/test.sh [preset]   (presets: default, asan, tsan; see CMakePresets.json)
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
scripts/setup.sh
cmake --preset "$preset"
cmake --build --preset "$preset"
ctest --preset "$preset"
