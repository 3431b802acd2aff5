#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the benchmarks, the fuzzers and the demo
# need: the list below, and for each file manager of host/plugins/file-managers.tsv the file
# manager itself and what its plugin builds with. Safe to run again: apt-get skips what is already
# there. When another apt holds the lock (a fresh system's unattended upgrades, say), it waits for
# it, up to ten minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/file-managers.sh
packages=(
  cmake ninja-build g++ clang-14 libclang-rt-14-dev pkg-config gcovr
  libicu-dev libexpat1-dev libcairo2-dev libpango1.0-dev librsvg2-dev fonts-dejavu-core fonts-inter fonts-ipafont-gothic
  fonts-wqy-microhei
  nlohmann-json3-dev libcli11-dev libgtest-dev libgmock-dev libbenchmark-dev
  python3 dash bash zsh time
  python3-yaml
  at-spi2-core python3-pyatspi
  libgtk-3-dev libx11-dev libxext-dev xvfb xclip xdotool x11-apps x11-utils x11-xserver-utils dbus-x11 dbus-daemon
  xcompmgr picom desktop-file-utils
  util-linux libplist-dev
  weston wl-clipboard xwayland qtwayland5
  mutter kwin-wayland kactivitymanagerd sway libcap2-bin libwayland-dev python3-pyatspi gir1.2-atspi-2.0 at-spi2-core
  debhelper devscripts lintian appstream man-db debootstrap
)
for fm in $(fm_names); do
  mapfile -t deps < <(fm_list "$fm" build-deps)
  packages+=("$(fm_get "$fm" fm-package)" "${deps[@]}")
done
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  wait_for_lock=(-o DPkg::Lock::Timeout=600)
  echo "$0: installing ${missing[*]} (waiting up to ten minutes for another apt to let go of its lock)" >&2
  # apt-get update takes the package lists' lock without waiting (the timeout is the install's,
  # for dpkg's lock): it is tried again while another apt holds that lock, as long.
  deadline=$((SECONDS + 600))
  until out=$("${sudo_cmd[@]}" env LC_ALL=C apt-get "${wait_for_lock[@]}" update 2>&1); do
    if ! grep -q '^E: Could not get lock' <<<"$out" || [ $SECONDS -ge $deadline ]; then
      printf '%s\n' "$out" >&2
      exit 1
    fi
    sleep 5
  done
  printf '%s\n' "$out"
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get "${wait_for_lock[@]}" install -y \
    --no-install-recommends "${missing[@]}"
fi
