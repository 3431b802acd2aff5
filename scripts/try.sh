#!/usr/bin/env bash
# Opens a file manager on FOLDER with Trovik's plugin from the build tree, installing nothing:
#   sudo scripts/try.sh thunar|nautilus|nemo FOLDER
#   scripts/try.sh caja|dolphin FOLDER
# The file managers and how each is given the build's plugin are rows of
# host/plugins/file-managers.tsv (its loads, plugin, displays, start and bus-name columns).
# It builds what it needs (the default preset's tree build/, or TROVIK_BUILD_DIR; TROVIK_NO_BUILD=1
# skips building), makes the build's extension service reachable on the session bus it is given
# (DBUS_SESSION_BUS_ADDRESS, or the invoking user's /run/user/UID/bus), and starts the file manager
# on the display it is given: X11's DISPLAY, or a Wayland session's WAYLAND_DISPLAY alone for each
# file manager whose displays column names wayland (it runs there as a Wayland client; Caja needs
# X11). sudo passes DISPLAY on but not WAYLAND_DISPLAY: sudo --preserve-env=WAYLAND_DISPLAY.
# What the loads column says:
# - thunarx (Thunar): in a private mount namespace, a folder holding the distribution's thunarx
#   modules and the build's plugin is bound over Thunar's extension folder (so Thunar's own
#   modules stay). The bind needs root; Thunar itself runs as the invoking user (SUDO_USER) when
#   started with sudo. TROVIK_THUNAR_PLUGIN=FILE takes that plugin instead of the build's, =none
#   none at all.
# - bind:MODULE:VARIABLE (Nautilus, Nemo): the same for the extension folder that pkg-config's
#   MODULE names in VARIABLE (Nemo's need not exist: the folder is made inside the namespace), by
#   scripts/with-extension-folder.sh. Root, as for Thunar.
# - env:VARIABLE=FOLDER (Caja, Dolphin): the file manager reads more plugin folders from VARIABLE,
#   whose value starts with the build's FOLDER: no root needed. Caja runs without drawing the
#   desktop (--no-desktop); Dolphin finds kf5/kfileitemaction/trovik-dolphin.so under the build's
#   qtplugins; QT_QPA_PLATFORM is passed on (xcb for X11), and is wayland when it is not set and
#   only WAYLAND_DISPLAY is.
# The service: if the bus cannot start org.trovik.Extension itself (a bus started with the build's
# dbus-1/services among its service folders can), the build's trovik-extension is started on that
# bus directly, and again should it end, for as long as the file manager runs.
# If the file manager already runs on this session bus it would take the window over (without
# Trovik): quit it first (thunar -q, nautilus -q, nemo -q, caja -q; Dolphin: close its windows).
set -euo pipefail
source "$(dirname "$0")/file-managers.sh"
usage() { echo "usage: $0 $(fm_usage) FOLDER" >&2; exit 2; }
[ $# -eq 2 ] || usage
manager=$1
folder=$(realpath -- "$2")
[ -d "$folder" ] || { echo "$0: $2 is not a folder" >&2; exit 2; }
cd "$(dirname "$0")/.."
fm_known "$manager" ||
  { echo "$0: no plugin for \"$manager\" yet (file managers: $(fm_names | paste -sd' '))" >&2; exit 2; }
plugin=$(fm_get "$manager" plugin)
loads=$(fm_get "$manager" loads)
read -r -a start <<<"$(fm_get "$manager" start | tr ',' ' ')"
[ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ] ||
  { echo "$0: no display: neither DISPLAY nor WAYLAND_DISPLAY is set" >&2; exit 2; }
[ -n "${DISPLAY:-}" ] || [[ ,$(fm_get "$manager" displays), == *,wayland,* ]] || {
  echo "$0: $manager runs on X11 only, and DISPLAY is not set (in a Wayland session, give it" \
       "Xwayland's display)" >&2
  exit 2
}
[ "$(id -u)" -eq 0 ] || [[ $loads == env:* ]] || {
  echo "$0: needs root to bind the plugin folder over $manager's extension folder in a private" \
       "mount namespace (run it with sudo); without root, install the package instead" >&2
  exit 1
}

# Who the file manager runs as: the user who called sudo, or root.
user_cmd=()
if [ -n "${SUDO_USER:-}" ] && [ "${SUDO_UID:-0}" != 0 ]; then
  user_home=$(getent passwd "$SUDO_USER" | cut -d: -f6)
  user_cmd=(setpriv --reuid="$SUDO_UID" --regid="$SUDO_GID" --init-groups
            env HOME="$user_home" USER="$SUDO_USER" LOGNAME="$SUDO_USER")
  if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ -S "/run/user/$SUDO_UID/bus" ]; then
    export DBUS_SESSION_BUS_ADDRESS="unix:path=/run/user/$SUDO_UID/bus"
    export XDG_RUNTIME_DIR="/run/user/$SUDO_UID"
  fi
  # A Wayland display's socket lies in the user's runtime folder, which sudo does not pass on.
  if [ -n "${WAYLAND_DISPLAY:-}" ] && [ -z "${XDG_RUNTIME_DIR:-}" ] && [ -d "/run/user/$SUDO_UID" ]; then
    export XDG_RUNTIME_DIR="/run/user/$SUDO_UID"
  fi
fi
# Qt 5 takes X11 unless told otherwise: with Wayland alone, Wayland.
if [ "$(fm_get "$manager" toolkit)" = qt5 ] && [ -z "${DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-wayland}
fi
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || {
  echo "$0: no session bus: DBUS_SESSION_BUS_ADDRESS is not set" >&2; exit 2; }

build=${TROVIK_BUILD_DIR:-build}
if [ "${TROVIK_NO_BUILD:-0}" != 1 ]; then
  scripts/setup.sh >/dev/null
  as_builder=("${user_cmd[@]}")
  if [ "$build" = build ]; then
    "${as_builder[@]}" cmake --preset default >/dev/null
  elif [ ! -f "$build/CMakeCache.txt" ]; then
    "${as_builder[@]}" cmake -S . -B "$build" -G Ninja >/dev/null
  fi
  "${as_builder[@]}" cmake --build "$build" --target "trovik-$manager" trovik-settings \
    trovik-extension >/dev/null
fi
build=$(realpath -- "$build")
for needed in "$plugin" trovik-extension; do
  [ -e "$build/$needed" ] || { echo "$0: $build/$needed is missing: build it first" >&2; exit 1; }
done

# Whether the bus has the service running, or can start it.
bus_knows() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus."$1" "${@:2}" 2>/dev/null
}
if ! bus_knows ListActivatableNames | grep -q "'org.trovik.Extension'" &&
   ! bus_knows NameHasOwner org.trovik.Extension | grep -q true; then
  # Started again whenever it leaves (idle), while this script runs; the last one leaves by itself
  # once idle, keeping a copy on the CLIPBOARD until then and beyond (its clipboard keeper).
  script_pid=$$
  (
    while kill -0 "$script_pid" 2>/dev/null; do
      "${user_cmd[@]}" "$build/trovik-extension" </dev/null || sleep 1
    done
  ) &
fi

# The file manager's bus name: one already running there would open the folder itself, without
# the build's plugin.
bus_name=$(fm_get "$manager" bus-name)
if [ -n "$bus_name" ] && bus_knows NameHasOwner "$bus_name" | grep -q true; then
  echo "$0: $manager already runs on this session bus and would open the folder without the" \
       "build's plugin: quit it first ($manager -q)" >&2
  exit 1
fi

case "$loads" in
  bind:*:*)
    IFS=: read -r _ module variable <<<"$loads"
    exec scripts/with-extension-folder.sh "$(pkg-config --variable="$variable" "$module")" \
      "$build/$plugin" -- "${start[@]}" "$folder" ;;
  env:*=*)
    variable=${loads#env:}
    value=${variable#*=}
    variable=${variable%%=*}
    exec "${user_cmd[@]}" env "$variable=$build/$value${!variable:+:${!variable}}" \
      "${start[@]}" "$folder" ;;
  thunarx) ;;
  *) echo "$0: file-managers.tsv: $manager loads \"$loads\", which this script does not know" >&2
     exit 2 ;;
esac

# The plugin folder: copies of the distribution's modules (links would lead back into the folder
# once it is bound over theirs), and the build's plugin in place of an installed one.
extensions=$(pkg-config --variable=extensionsdir thunarx-3)
plugins=$(mktemp -d)
chmod 755 "$plugins"
trap 'rm -rf "$plugins"' EXIT INT TERM
module_name=$(basename "$plugin")
for module in "$extensions"/*.so; do
  [ -e "$module" ] || continue
  [ "$(basename "$module")" = "$module_name" ] || cp "$module" "$plugins/"
done
# TROVIK_THUNAR_PLUGIN: another build of the plugin in its place, or "none" for Thunar's own
# modules alone (for benchmarks that compare).
thunar_plugin=${TROVIK_THUNAR_PLUGIN:-$build/$plugin}
[ "$thunar_plugin" = none ] || ln -s "$(realpath -- "$thunar_plugin")" "$plugins/$module_name"
unshare -m --propagation private sh -c 'mount --bind "$1" "$2" && shift 2 && exec "$@"' \
  sh "$plugins" "$extensions" "${user_cmd[@]}" "${start[@]}" "$folder"
