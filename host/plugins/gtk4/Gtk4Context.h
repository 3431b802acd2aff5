// The context of the moment as a GTK 4 file manager knows it: the display kind, the modifier keys,
// the window's monitor and scale, and on Wayland the pointer and the window in the window's own
// points. On X11 GTK 4 knows no global pointer position: the service asks the X server itself.
// Shared by the plugins of GTK 4 file managers (Nautilus).
#pragma once

#include <gtk/gtk.h>

#include "host/plugins/common/PluginTypes.h"

namespace trovik_plugin {

// The application's active window (GTK 4 file managers' extension calls pass none), or null.
GtkWindow* activeApplicationWindow();

// `window` is the file manager's window that asks (may be null).
Context gtk4Context(GtkWindow* window);

}  // namespace trovik_plugin
