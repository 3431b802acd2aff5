#!/usr/bin/env bash
# scripts/try.sh in a Wayland session without X11: DISPLAY unset, WAYLAND_DISPLAY set (run under
# scripts/with-wayland.sh; root, as try.sh binds plugin folders). Each FILE-MANAGER given whose
# displays column (host/plugins/file-managers.tsv) names wayland must open a window as a Wayland
# client: libwayland's own trace (WAYLAND_DEBUG=client) shows the file manager making an
# xdg_toplevel. One that needs X11 must be refused with exit 2, naming X11.
# Usage: tests/scripts/try-on-wayland-alone.sh BUILD-DIR FILE-MANAGER...
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/file-managers.sh
[ $# -ge 2 ] || { echo "usage: $0 BUILD-DIR FILE-MANAGER..." >&2; exit 2; }
build=$1
shift
[ -n "${WAYLAND_DISPLAY:-}" ] && [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] ||
  { echo "$0: run under scripts/with-desktop.sh scripts/with-wayland.sh" >&2; exit 2; }
work=$(mktemp -d)
started=""
cleanup() {
  [ -z "$started" ] || kill -- -"$started" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/folder" "$work/home"
: >"$work/folder/a file.txt"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
export XDG_DATA_HOME="$work/home/.local/share"

failed=0
for fm in "$@"; do
  log="$work/$fm.log"
  if [[ ,$(fm_get "$fm" displays), != *,wayland,* ]]; then
    status=0
    env -u DISPLAY TROVIK_NO_BUILD=1 TROVIK_BUILD_DIR="$build" scripts/try.sh "$fm" "$work/folder" \
      </dev/null >"$log" 2>&1 || status=$?
    if [ $status -eq 2 ] && grep -q 'X11' "$log"; then
      echo "$fm: refused without X11, as it needs it"
    else
      echo "$fm: needs X11, but try.sh gave exit $status:"; cat "$log"; failed=1
    fi
    continue
  fi
  env -u DISPLAY WAYLAND_DEBUG=client TROVIK_NO_BUILD=1 TROVIK_BUILD_DIR="$build" \
    setsid scripts/try.sh "$fm" "$work/folder" </dev/null >"$log" 2>&1 &
  started=$!
  seen=""
  for _ in $(seq 1 1200); do  # a minute at most
    if grep -qE 'xdg_surface@[0-9]+\.get_toplevel' "$log"; then seen=1; break; fi
    kill -0 "$started" 2>/dev/null || break
    sleep 0.05
  done
  kill -- -"$started" 2>/dev/null || true
  wait "$started" 2>/dev/null || true
  started=""
  if [ -n "$seen" ]; then
    echo "$fm: opened a Wayland window with DISPLAY unset"
  else
    echo "$fm: no Wayland window with DISPLAY unset; try.sh said:"
    grep -vE '^\[ *[0-9.]+\] ' "$log" | tail -n 20
    failed=1
  fi
done
exit $failed
