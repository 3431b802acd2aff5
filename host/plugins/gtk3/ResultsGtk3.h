// An action's results through a GTK 3 file manager's own window, where only that window can apply
// them (Wayland: no other process may set the clipboard or place a window there). The service
// sends them to this process; the text goes on the clipboard from here, and the panel shows as a
// popup above the window, with the pixels, frame, fade and closing the service sends.
#pragma once

#include <gtk/gtk.h>

#include "host/plugins/common/PluginTypes.h"

namespace trovik_gtk3 {

// The window a menu is being made for: where the results of its actions show, and whose context
// an action takes. Held weakly.
void noteWindow(GtkWidget* window);

// The window noted last, or null (gone, or none yet).
GtkWidget* notedWindow();

// Before an action is sent. On Wayland (as GDK says), asks for the results to come back here and
// describes the noted window in its own points (its visible area, the pointer in it, its scale);
// the monitor's global geometry, which means nothing there, goes. Elsewhere nothing changes.
void prepareAction(trovik_plugin::Context& context);

// An item's "activate" handler (an item of menus/FileManagerMenu.h): delivers it with the context
// of the noted window, readied for results that come back to it.
void activateItem(gpointer item, gpointer);

}  // namespace trovik_gtk3
