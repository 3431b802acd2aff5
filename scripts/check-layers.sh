#!/usr/bin/env bash
# Checks the layering of the tree: the stand-ins in platform/ know nothing of the extension, the
# HUD and the settings know nothing of the Finder-facing code, the copy's text (text/) needs only
# Foundation, and nothing above platform/ (the
# extension and the hosts) names GTK, GDK, X11 or Cairo: those stay behind the stand-ins. The
# file managers' plugins (host/plugins/<file manager>) and the settings application
# (host/settings) are GTK programs by nature, and the only exceptions; a Qt plugin (Dolphin's)
# names no GTK or X11 either. The list of file managers (host/plugins/file-managers.tsv) is the
# only one, and says each plugin's toolkit. A plugin links the plugin library and libraries of its own folder
# (trovik_<folder>_*) only. The plugins run inside the file manager: the library they share
# (host/plugins/common) and the menu builder of the GObject file managers (host/plugins/menus) are
# GLib and GIO only, and neither they
# nor any plugin includes the extension, the stand-ins or the hosts' core; a plugin's process has
# one GTK (Nautilus 4, the others 3). Prints each line that
# crosses a line it must not, and fails if there is any.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/file-managers.sh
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
# The copy's text needs Foundation only: the pasteboard write and the panel are the extension's.
hits=$(grep -rnE '#include "' text --include='*.h' --include='*.cpp' |
  grep -vE '#include "(text|platform/foundation)/' || true)
if [ -n "$hits" ]; then
  echo "text/ includes only text/ and platform/foundation/ (no HUD, AppKit or extension):"
  echo "$hits" | sed 's/^/  /'
  status=1
fi
forbid host/plugins 'platform|extension|text|prefs|hud|resources|host/core|host/service|host/cli' \
  "plugins run inside the file manager: the extension lives in the service"
# AppKit's backends see plain records (backend/*.h, Geometry.h, PasteboardTypes.h,
# EventModifierFlags.h), never a front class; they never include each other; and the backend
# interfaces name no backend (the chooser, backend/Backends.cpp, and the default in Backend.cpp do).
hits=$(grep -rnE '#include "platform/appkit/[A-Za-z]+\.h"' platform/appkit/backend \
  --include='*.h' --include='*.cpp' |
  grep -vE '"platform/appkit/(Geometry|PasteboardTypes|EventModifierFlags)\.h"' || true)
if [ -n "$hits" ]; then
  echo "platform/appkit/backend must not include the front classes (plain records only):"
  echo "$hits" | sed 's/^/  /'
  status=1
fi
for backend in platform/appkit/backend/*/; do
  backend=${backend%/}
  others=$(ls -d platform/appkit/backend/*/ | sed 's#/$##' | grep -vx "$backend" | paste -sd'|')
  [ -n "$others" ] && forbid "$backend" "$others" "backends never include each other"
done
hits=$(grep -nE '#include "platform/appkit/backend/[a-z0-9-]+/' platform/appkit/backend/*.h || true)
if [ -n "$hits" ]; then
  echo "the backend interfaces (platform/appkit/backend/*.h) name no backend:"
  echo "$hits" | sed 's/^/  /'
  status=1
fi
hits=$(grep -rnE '#include <(gtk|gdk|X11|cairo|pango|thunarx|libnautilus|libnemo|libcaja|Q|K)' \
  host/plugins/common host/plugins/menus --include='*.h' --include='*.cpp' || true)
if [ -n "$hits" ]; then
  echo "host/plugins/common and host/plugins/menus are GLib and GIO only:"
  echo "$hits" | sed 's/^/  /'
  status=1
fi
hits=$(grep -rnE 'trovik_[a-z_]+' host/plugins --include=CMakeLists.txt | grep -E 'target_link_libraries' |
  grep -oE '^[^:]+:[0-9]+:|trovik_[a-z_]+' | paste -sd' ' | tr ' ' '\n' |
  awk '/:$/ {where=$0; split(where, p, "/"); own="trovik_" p[3] "_"; next}
       $0 != "trovik_plugin_common" && index($0, own) != 1 {print where " links " $0}' || true)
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
# One GTK per file manager's process, by each plugin's toolkit in host/plugins/file-managers.tsv:
# a GTK 4 plugin (Nautilus) and the GTK 4 helpers never include the GTK 3 helpers, nor a GTK 3
# plugin the GTK 4 ones; a Qt plugin (Dolphin) names no GTK, GDK or X11 (xcb) of its own: Qt
# speaks to the display.
forbid host/plugins/gtk4 'host/plugins/gtk3' "the GTK 4 helpers serve GTK 4 processes"
forbid host/plugins/gtk3 'host/plugins/gtk4' "a GTK 3 file manager's process has no GTK 4"
checked=" "
for fm in $(fm_names); do
  folder=host/plugins/$(fm_get "$fm" folder)
  [[ $checked == *" $folder "* ]] && continue
  checked+="$folder "
  title=$(fm_get "$fm" title)
  case "$(fm_get "$fm" toolkit)" in
    gtk3) forbid "$folder" 'host/plugins/gtk4' "a GTK 3 file manager's process has no GTK 4" ;;
    gtk4)
      forbid "$folder" 'host/plugins/gtk3' "$title runs GTK 4: no GTK 3 in its process"
      hits=$(grep -nE 'gtk3|GTK3' "$folder/CMakeLists.txt" || true)
      if [ -n "$hits" ]; then
        echo "$folder links GTK 4 and the plugin library only:"
        echo "$hits" | sed 's/^/  /'
        status=1
      fi ;;
    qt5)
      hits=$(grep -rnE '(#include <(gtk|gdk|X11|xcb|cairo)|\b(gtk|gdk|xcb|cairo)_[a-z]|\b(Gtk|Gdk)[A-Z]|\bX(Open|Close)Display)' \
        "$folder" --include='*.h' --include='*.cpp' || true)
      if [ -n "$hits" ]; then
        echo "$folder goes through Qt, never GTK or X11 itself:"
        echo "$hits" | sed 's/^/  /'
        status=1
      fi ;;
    *) echo "host/plugins/file-managers.tsv: $fm's toolkit is none of gtk3, gtk4, qt5"; status=1 ;;
  esac
done
# The list of file managers is the only one (scripts/check-file-manager-list.sh).
scripts/check-file-manager-list.sh || status=1
[ $status -eq 0 ] && echo "layers: ok"
exit $status
