#!/usr/bin/env bash
# Runs COMMAND with MODULE... added to a file manager's extension folder EXTENSIONS, without
# touching the installed system: in a private mount namespace, a folder holding links to the
# distribution's modules and to ours is bound over EXTENSIONS (over its nearest existing parent when
# EXTENSIONS does not exist, as Nemo's when no other extension is installed). For file managers that
# read only their installed folder (Nautilus, Nemo). Needs root; started with sudo, COMMAND runs as
# the invoking user (SUDO_USER), on that user's session bus unless DBUS_SESSION_BUS_ADDRESS is set.
# Usage: scripts/with-extension-folder.sh EXTENSIONS MODULE... -- COMMAND [ARGS...]
set -euo pipefail
usage() { echo "usage: $0 EXTENSIONS MODULE... -- COMMAND [ARGS...]" >&2; exit 2; }
[ $# -ge 3 ] || usage
extensions=$1
shift
modules=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  [ -f "$1" ] || { echo "$0: no module $1 (build it first)" >&2; exit 2; }
  modules+=("$(realpath -- "$1")")
  shift
done
[ "${1:-}" = -- ] || usage
shift
[ $# -gt 0 ] || usage
if [ "$(id -u)" -ne 0 ]; then
  echo "$0: needs root to bind a folder over $extensions in a private mount namespace" >&2
  exit 1
fi
# The mount point of the namespace's scratch folder: empty, and removed, outside it.
stage=$(mktemp -d /tmp/trovik-extensions.XXXXXX)
trap 'rmdir "$stage" 2>/dev/null || true' EXIT

run_as=()
if [ -n "${SUDO_UID:-}" ] && [ "${SUDO_UID}" != 0 ]; then
  user_home=$(getent passwd "$SUDO_UID" | cut -d: -f6)
  run_as=(setpriv --reuid="$SUDO_UID" --regid="$SUDO_GID" --init-groups
          env HOME="$user_home" USER="$SUDO_USER" LOGNAME="$SUDO_USER")
  if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ -S "/run/user/$SUDO_UID/bus" ]; then
    export DBUS_SESSION_BUS_ADDRESS="unix:path=/run/user/$SUDO_UID/bus"
  fi
  export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-/run/user/$SUDO_UID}"
fi

status=0
unshare -m --propagation private bash -euc '
  stage=$1 extensions=$2 count=$3
  shift 3
  modules=("${@:1:$count}")
  shift "$count"
  mount -t tmpfs -o mode=755 trovik-extensions "$stage"
  base=$extensions
  while [ ! -d "$base" ]; do base=$(dirname "$base"); done
  mkdir "$stage/dist" "$stage/merged"
  mount --bind "$base" "$stage/dist"
  for entry in "$stage/dist"/* "$stage/dist"/.[!.]*; do
    [ -e "$entry" ] || [ -L "$entry" ] || continue
    ln -s "$entry" "$stage/merged/"
  done
  relative=${extensions#"$base"}
  folder="$stage/merged/${relative#/}"
  mkdir -p "$folder"
  for module in "${modules[@]}"; do ln -sfn "$module" "$folder/"; done
  mount --bind "$stage/merged" "$base"
  exec "$@"
' bash "$stage" "$extensions" "${#modules[@]}" "${modules[@]}" "${run_as[@]}" "$@" || status=$?
exit $status
