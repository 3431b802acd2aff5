// An action's results through a GTK 4 file manager's own window, where only that window can apply
// them (Wayland: no other process may set the clipboard or place a window there). The service
// sends them to this process; the text goes on the clipboard from here, and the panel shows as a
// popover on the window, with the pixels, frame, fade and closing the service sends.
#pragma once

#include <gtk/gtk.h>

#include "host/plugins/common/PluginTypes.h"

namespace trovik_gtk4 {

// Before an action is sent from `window` (may be null). On Wayland (as GDK says), asks for the
// results to come back here and describes the window in its own points (its area, the pointer in
// it, its scale); the monitor's global geometry, which means nothing there, goes. Elsewhere
// nothing changes.
void prepareAction(trovik_plugin::Context& context, GtkWindow* window);

}  // namespace trovik_gtk4
