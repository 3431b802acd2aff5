#!/usr/bin/env bash
# Shorthand for `scripts/try.sh thunar FOLDER`: Thunar on FOLDER with the build's plugin.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 FOLDER" >&2; exit 2; }
exec "$(dirname "$0")/try.sh" thunar "$1"
