#!/usr/bin/env bash
# Opens Thunar on FOLDER with Trovik loaded from the build tree, on the current DISPLAY, without
# installing anything: builds what it needs (the default preset), then, in a private mount
# namespace, binds the build's module folder (build/thunarx: the module and the bundle beside it)
# over Thunar's extension folder and starts Thunar there. The bind needs root; without it, install
# the package instead (see the README).
# If a Thunar already runs on this session bus, it would take the window over (without Trovik):
# quit it first (thunar -q).
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 FOLDER" >&2; exit 2; }
folder=$(realpath -- "$1")
[ -d "$folder" ] || { echo "$0: $1 is not a folder" >&2; exit 2; }
cd "$(dirname "$0")/.."
[ -n "${DISPLAY:-}" ] || { echo "$0: no display: DISPLAY is not set" >&2; exit 2; }
extensions=$(pkg-config --variable=extensionsdir thunarx-3 2>/dev/null || true)
if [ "$(id -u)" -ne 0 ]; then
  echo "$0: needs root to bind build/thunarx over ${extensions:-the extension folder of Thunar} in a" \
       "private mount namespace; without root, install the package (cpack) instead" >&2
  exit 1
fi
scripts/setup.sh >/dev/null
cmake --preset default >/dev/null
cmake --build --preset default --target trovik-thunar trovik-settings >/dev/null
exec unshare -m --propagation private sh -c 'mount --bind "$1" "$2" && exec thunar "$3"' \
  sh "$PWD/build/thunarx" "$extensions" "$folder"
