// Trovik in Nautilus (extension API 4, GTK 4): a menu provider turns the extension's menus (the
// items' menu, kind 0; the folder's background menu, kind 1) into Nautilus's items and sends the
// chosen one to the extension service. Nautilus has no preferences hook: the settings
// application's desktop entry is the way in.
//
// Nautilus asks its providers early and often (at start, with nothing selected, and each time the
// selection changes): an empty selection asks nothing of the service, and an unchanged one asked
// again within a moment is answered from the last menu. A menu holds Nautilus's file references,
// not paths: they are made only for the chosen item. API 4 passes no window: the context comes
// from the application's active window.
//
// Nothing of the extension runs here: only the plugin library (GLib and GIO) and GTK 4. Only
// Nautilus's three entry points are exported, and no C++ exception leaves a function that Nautilus
// or GLib calls.
#include <gtk/gtk.h>
// The entry points' declarations lack C++ guards.
extern "C" {
#include <nautilus-extension.h>
}

#include "host/plugins/common/PluginProcess.h"
#include "host/plugins/gtk4/Gtk4Context.h"
#include "host/plugins/gtk4/ResultsGtk4.h"
#include "host/plugins/gtk4/ShortcutsGtk4.h"
#include "host/plugins/menus/ProviderMenus.h"

#define TROVIK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace trovik_plugin;

// Nautilus's menus show no icons.
using MenuApi = MenuCalls<NautilusMenuItem, NautilusMenu, nautilus_menu_item_new, nautilus_menu_new,
                          nautilus_menu_append_item, nautilus_menu_item_set_submenu, false>;

// API 4 passes no window: the context is the application's active window's.
Context contextNow() {
  return gtk4Context(activeApplicationWindow());
}

// What an item that is no local file leads to (a recent, starred or trashed item's file).
GFile* activationOf(NautilusFileInfo* file) {
  return fileOfUri(nautilus_file_info_get_activation_uri(file));
}

void activate(NautilusMenuItem* item, gpointer) {
  guardedVoid("the action could not be sent", [item] {
    Context context = contextNow();
    trovik_gtk4::prepareAction(context, activeApplicationWindow());  // Wayland: results come here
    activateItem(item, context);
  });
}

GList* fileItems(NautilusMenuProvider*, GList* files) {
  return guarded("no menu for the selection", [files] {
    std::shared_ptr<DeferredSelection> selection = selectionOfFiles<NautilusFileInfoInterface>(
        files, NAUTILUS_TYPE_FILE_INFO, nautilus_file_info_get_location, activationOf);
    // What the toolbar chords act on: Nautilus asks on each change of the selection, for its
    // active window (API 4 passes none).
    trovik_gtk4::keepSelection(activeApplicationWindow(), selection);
    return selectionItemsFor<MenuApi>(std::move(selection), contextNow, G_CALLBACK(activate));
  });
}

GList* backgroundItems(NautilusMenuProvider*, NautilusFileInfo* folder) {
  return guarded("no menu for the folder", [folder] {
    GFile* place = folder ? nautilus_file_info_get_location(folder) : nullptr;
    GFile* leadsTo = folder ? activationOf(folder) : nullptr;
    trovik_gtk4::keepFolder(activeApplicationWindow(), standsForPath(place, leadsTo));
    if (leadsTo) g_object_unref(leadsTo);
    if (place) g_object_unref(place);
    return folderItems<MenuApi>(kFolderMenu, folder, nautilus_file_info_get_location, activationOf,
                                contextNow, G_CALLBACK(activate));
  });
}

void initMenuProvider(gpointer iface, gpointer) {
  auto* menu = static_cast<NautilusMenuProviderInterface*>(iface);
  menu->get_file_items = fileItems;
  menu->get_background_items = backgroundItems;
}

GType providerType = 0;

}  // namespace

TROVIK_EXPORT void nautilus_module_initialize(GTypeModule* module) {
  guardedVoid("the plugin could not start", [module] {
    keepModuleLoaded();
    providerType = registerProviderType(module, "TrovikMenuProvider",
                                        {{NAUTILUS_TYPE_MENU_PROVIDER, initMenuProvider}});
    trovik_gtk4::watchApplicationWindows("NautilusWindow");
    processClient().warmUp();  // so that the first menu rarely waits for the service to start
  });
}

TROVIK_EXPORT void nautilus_module_shutdown() {}

TROVIK_EXPORT void nautilus_module_list_types(const GType** types, int* count) {
  *types = &providerType;
  *count = providerType ? 1 : 0;
}
