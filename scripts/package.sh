#!/usr/bin/env bash
# Builds the Debian package of Trovik for Thunar (build-package/trovik_*.deb): the Thunar plugin in
# Thunar's extension folder, the extension service (trovik-extension, under /usr/libexec/trovik) with
# its D-Bus activation file, the extension bundle under /usr/lib/<arch>/trovik, the settings
# application and its .desktop entry. Install it with `sudo apt install ./build-package/trovik_*.deb`.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DTROVIK_WERROR=ON >/dev/null
cmake --build build-package --target trovik-thunar trovik-settings trovik-extension trovik_bundle
(cd build-package && cpack -G DEB)
ls build-package/trovik_*.deb
