#!/usr/bin/env bash
# Builds Trovik's Debian packages (build-package/*.deb): trovik (the extension service under
# /usr/libexec/trovik with its D-Bus activation file, the extension bundle under /usr/lib/<arch>/trovik,
# the settings application and its .desktop entry) and one package per file manager whose
# extension library is installed here (trovik-thunar, trovik-nautilus, trovik-nemo, trovik-caja),
# each with its plugin in that file manager's extension folder. Install trovik and the file
# manager's package: `sudo apt install ./build-package/trovik_*.deb ./build-package/trovik-caja_*.deb`.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DTROVIK_WERROR=ON >/dev/null
targets=(trovik-settings trovik_settings_desktop_entry trovik-extension trovik-desktop
  trovik_bundle)
for fm in thunar nautilus nemo caja dolphin; do
  if grep -q "^trovik-$fm:" <(cmake --build build-package --target help 2>/dev/null | sed 's/ .*//'); then
    targets+=("trovik-$fm")
  fi
done
cmake --build build-package --target "${targets[@]}"
desktop-file-validate build-package/trovik-settings.desktop
(cd build-package && cpack -G DEB)
ls build-package/*.deb
