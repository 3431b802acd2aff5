#!/usr/bin/env bash
# Builds Trovik's Debian packages with Debian's own tools (debian/: debhelper on the project's
# CMake, dpkg-buildflags' hardening flags, stripped programs with -dbgsym packages) and leaves them
# in build-package/: trovik (the copy service, its desktop helper, the extension bundle and the
# settings application) and trovik-thunar, trovik-nautilus, trovik-nemo, trovik-caja,
# trovik-dolphin (each file manager's plugin). Install trovik with your file manager's package:
#   sudo apt install ./build-package/trovik_*.deb ./build-package/trovik-thunar_*.deb
# The tests that need no desktop run in the package build when PACKAGE_TESTS=1; by default the
# build makes no test (DEB_BUILD_OPTIONS=nocheck), since scripts/test.sh runs them all.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
out=build-package
rm -rf "$out"
mkdir -p "$out"
options=${DEB_BUILD_OPTIONS:-}
profiles=${DEB_BUILD_PROFILES:-}
if [ "${PACKAGE_TESTS:-0}" != 1 ]; then
  options="$options nocheck"
  profiles="$profiles nocheck"
fi
# dpkg-buildpackage writes its results beside the source folder: build from a copy of the tree's
# committed and uncommitted files inside $out, so nothing lands outside the work tree.
src="$out/trovik-source"
mkdir -p "$src"
git ls-files -z --cached --others --exclude-standard | grep -zv '^build' |
  while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
  xargs -0 cp --parents -t "$src"
(cd "$src" && DEB_BUILD_OPTIONS="${options# }" DEB_BUILD_PROFILES="${profiles# }" \
  dpkg-buildpackage -b -us -uc -j"${PACKAGE_JOBS:-8}" >../build.log 2>&1) || {
  tail -n 40 "$out/build.log" >&2
  echo "package build failed: the whole log is $out/build.log" >&2
  exit 1
}
rm -rf "$src"
ls "$out"/*.deb
