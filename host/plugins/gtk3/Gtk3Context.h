// The context of the moment as a GTK 3 file manager knows it: the display kind, the pointer and
// its monitor, the monitor's work area and scale, and the modifier keys of the event being
// handled. Shared by the plugins of GTK 3 file managers (Thunar, Nemo, Caja).
#pragma once

#include <gtk/gtk.h>

#include "host/plugins/common/PluginTypes.h"

namespace trovik_plugin {

// `window` is the file manager's window that asks (may be null).
Context gtk3Context(GtkWidget* window);

}  // namespace trovik_plugin
