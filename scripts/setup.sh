#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the benchmarks, the fuzzers and the demo
# need. Safe to run again: apt-get skips what is already there.
set -euo pipefail
packages=(
  cmake ninja-build g++ clang-14 libclang-rt-14-dev pkg-config gcovr
  libicu-dev libexpat1-dev libcairo2-dev libpango1.0-dev librsvg2-dev fonts-dejavu-core fonts-inter fonts-ipafont-gothic
  nlohmann-json3-dev libcli11-dev libgtest-dev libgmock-dev libbenchmark-dev
  python3 dash bash zsh time
  at-spi2-core python3-pyatspi
  libgtk-3-dev libx11-dev libxext-dev xvfb xclip xdotool x11-apps x11-utils x11-xserver-utils dbus-x11 dbus-daemon
  xcompmgr picom desktop-file-utils
  thunar libthunarx-3-dev
  libplist-dev
  nautilus libnautilus-extension-dev libgtk-4-dev nemo libnemo-extension-dev caja libcaja-extension-dev
  desktop-file-utils util-linux
  dolphin libkf5kio-dev qtbase5-dev
  weston wl-clipboard xwayland qtwayland5
  debhelper devscripts lintian appstream man-db debootstrap
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
