// The toolbar item's click from the keyboard in a GTK 3 file manager's windows (Thunar, Nemo,
// Caja): an accelerator group of Trovik's own on each window, with the chords the settings file
// gives (HostSettings.h). A chord acts on what the window shows at that moment, as the plugin
// tells it.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "host/plugins/menus/ToolbarClick.h"

namespace trovik_gtk3 {

// What `window` (a toplevel) shows now.
using CurrentSelection = std::function<trovik_plugin::WindowSelection(GtkWidget* window)>;

// Gives `window`'s toplevel the chords (once; again when the settings file's chords changed).
void watchWindow(GtkWidget* window, const CurrentSelection& current);

// Gives the chords to each window of the file manager's application (a GtkApplication) that
// `isFileWindow` accepts, now and as they open, and follows the settings file's changes of them.
// Without an application yet, tries again from the main loop.
void watchApplicationWindows(bool (*isFileWindow)(GtkWindow*), CurrentSelection current);

// Whether `window` has the chords already.
bool watched(GtkWindow* window);

// Keeps what a menu provider was last asked for in `window` (for the file managers that ask on
// each change of the selection and of the folder): what the chords act on where the window tells
// nothing itself.
void keepSelection(GtkWidget* window,
                   std::shared_ptr<const trovik_plugin::DeferredSelection> files);
void keepFolder(GtkWidget* window, std::string folder);
trovik_plugin::WindowSelection keptSelection(GtkWidget* window);

}  // namespace trovik_gtk3
