// The toolbar item's click from the keyboard in a GTK 4 file manager's windows (Nautilus): a
// GtkShortcutController of Trovik's own on each window of the application, with the chords the
// settings file gives (HostSettings.h), following the file's changes. A chord acts on what the
// window showed when the menu provider was last asked in it (Nautilus asks on each change of the
// selection and of the folder, for its active window).
#pragma once

#include <gtk/gtk.h>

#include "host/plugins/menus/ToolbarClick.h"

namespace trovik_gtk4 {

// Gives the chords to each window of the application whose type is `windowType` (by name), now
// and as they open. Without an application yet, tries again from the main loop.
void watchApplicationWindows(const char* windowType);

// What the menu provider was asked for in `window` (the selection; the folder).
void keepSelection(GtkWindow* window,
                   std::shared_ptr<const trovik_plugin::DeferredSelection> files);
void keepFolder(GtkWindow* window, std::string folder);

}  // namespace trovik_gtk4
