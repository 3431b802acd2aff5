#!/usr/bin/env bash
# Checks the layering of the tree: the stand-ins in platform/ know nothing of the extension, the
# HUD and the settings know nothing of the Finder-facing code, and nothing above platform/ (the
# extension and the hosts) names GTK, GDK, X11 or Cairo: those stay behind the stand-ins. The
# file managers' plugins (host/plugins/<file manager>) and the settings application
# (host/settings) are GTK programs by nature, and the only exceptions. The plugins run inside the
# file manager: the library they share (host/plugins/common) is GLib and GIO only, and neither it
# nor any plugin includes the extension, the stand-ins or the hosts' core. Prints each line that
# crosses a line it must not, and fails if there is any.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
forbid() {  # forbid FOLDER PATTERN WHY
  local hits
  hits=$(grep -rnE "#include \"($2)/" "$1" --include='*.h' --include='*.cpp' || true)
  if [ -n "$hits" ]; then
    echo "$1 must not include $2 ($3):"
    echo "$hits" | sed 's/^/  /'
    status=1
  fi
}
forbid platform 'extension|text|prefs|hud' "the stand-ins serve the extension, not the other way"
forbid hud 'extension' "the HUD knows nothing of Finder"
forbid prefs 'extension' "the settings know nothing of Finder"
forbid host/plugins 'platform|extension|text|prefs|hud|resources|host/core|host/service|host/cli' \
  "plugins run inside the file manager: the extension lives in the service"
hits=$(grep -rnE '#include <(gtk|gdk|X11|cairo|pango|thunarx|libnautilus|libnemo|libcaja|Q|K)' \
  host/plugins/common --include='*.h' --include='*.cpp' || true)
if [ -n "$hits" ]; then
  echo "host/plugins/common is GLib and GIO only:"
  echo "$hits" | sed 's/^/  /'
  status=1
fi
hits=$(grep -rnE 'trovik_[a-z_]+' host/plugins --include=CMakeLists.txt | grep -E 'target_link_libraries' |
  grep -oE '^[^:]+:[0-9]+:|trovik_[a-z_]+' | paste -sd' ' | tr ' ' '\n' |
  awk '/:$/ {where=$0; next} $0 != "trovik_plugin_common" {print where " links " $0}' || true)
if [ -n "$hits" ]; then
  echo "plugins link the plugin library and no other of Trovik's libraries:"
  echo "$hits" | sed 's/^/  /'
  status=1
fi
hits=$(grep -rnE '(#include <(gtk|gdk|X11|cairo)|\b(gtk|gdk|cairo)_[a-z]|\b(Gtk|Gdk)[A-Z]|\b(GTK|GDK)_[A-Z]|\bX(Open|Close)Display)' \
  extension text prefs hud resources host --include='*.h' --include='*.cpp' \
  --exclude-dir=thunar --exclude-dir=settings |
  awk '!/^host\/plugins\// || /^host\/plugins\/common\//' || true)
if [ -n "$hits" ]; then
  echo "GTK, GDK, X11 and Cairo stay inside platform/:"
  echo "$hits" | sed 's/^/  /'
  status=1
fi
[ $status -eq 0 ] && echo "layers: ok"
exit $status
