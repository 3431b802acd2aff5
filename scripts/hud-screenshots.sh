#!/usr/bin/env bash
# Makes docs/hud-copied.png (the confirmation after a shell-quoted copy) and docs/hud-warning.png
# (the warning when automation of Finder is refused), as trovik-host draws them, for items of a
# demo user's home: the pictures show no folder of the machine that made them.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target trovik-host >/dev/null
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export LANG=en_US.UTF-8 LC_ALL= LANGUAGE=
trovik() { build/trovik-host --user-home "$home" "$@" >/dev/null; }
trovik settings set-shell true
trovik --select "/home/demo/Reports/Report 2026.pdf" --select "/home/demo/Reports/it's here.txt" \
  --hud-png docs/hud-copied.png choose "Copy Path"
trovik --automation deny --mouse 1900,1070 --hud-png docs/hud-warning.png action copyPaths:
