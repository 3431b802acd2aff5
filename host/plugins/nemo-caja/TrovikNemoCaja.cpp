// Trovik in Nemo and in Caja: one source, compiled for each (FileManagerApi.h maps the names). A
// menu provider turns the extension's menus (the items' menu, kind 0; the folder's own, kind 1)
// into the file manager's items and sends the chosen one to the extension service; the preferences
// hook each file manager has (Nemo's plugin list, Caja's "Configure" button of its extensions)
// opens the settings application.
//
// Nothing of the extension runs here: only the plugin library (GLib and GIO) and GTK. Only the
// file manager's three entry points are exported, and no C++ exception leaves a function that the
// file manager or GLib calls.
#include <string>

#include "host/plugins/common/PluginProcess.h"
#include "host/plugins/gtk3/Gtk3Context.h"
#include "host/plugins/gtk3/ResultsGtk3.h"
#include "host/plugins/gtk3/ShortcutsGtk3.h"
#include "host/plugins/menus/ProviderMenus.h"
#include "host/plugins/nemo-caja/FileManagerApi.h"

#define TROVIK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace trovik_plugin;

GList* fileItems(file_manager::MenuProvider*, GtkWidget* window, GList* files) {
  return guarded("no menu for the selection", [window, files] {
    trovik_gtk3::noteWindow(window);
    std::shared_ptr<DeferredSelection> selection = selectionOfFiles<file_manager::FileInfoIface>(
        files, file_manager::fileInfoType(), file_manager::location, file_manager::activation);
#if defined(TROVIK_FOR_CAJA)
    // What the toolbar chords act on: Caja asks on each change of the selection. (Nemo asks only
    // as a menu opens, so what it last asked for may not be what it shows: Nemo gets no chords.)
    trovik_gtk3::keepSelection(window, selection);
    trovik_gtk3::watchWindow(window, trovik_gtk3::keptSelection);
#endif
    return selectionItemsFor<file_manager::MenuApi>(
        std::move(selection), [window] { return gtk3Context(window); },
        G_CALLBACK(trovik_gtk3::activateItem));
  });
}

GList* backgroundItems(file_manager::MenuProvider*, GtkWidget* window,
                       file_manager::FileInfo* folder) {
  return guarded("no menu for the folder", [window, folder] {
    trovik_gtk3::noteWindow(window);
#if defined(TROVIK_FOR_CAJA)
    GFile* place = folder ? file_manager::location(folder) : nullptr;
    GFile* leadsTo = folder ? file_manager::activation(folder) : nullptr;
    trovik_gtk3::keepFolder(window, standsForPath(place, leadsTo));
    if (leadsTo) g_object_unref(leadsTo);
    if (place) g_object_unref(place);
    trovik_gtk3::watchWindow(window, trovik_gtk3::keptSelection);
#endif
    return folderItems<file_manager::MenuApi>(
        kFolderMenu, folder, file_manager::location, file_manager::activation,
        [window] { return gtk3Context(window); }, G_CALLBACK(trovik_gtk3::activateItem));
  });
}

void initMenuProvider(gpointer iface, gpointer) {
  auto* menu = static_cast<file_manager::MenuProviderIface*>(iface);
  menu->get_file_items = fileItems;
  menu->get_background_items = backgroundItems;
}

#if defined(TROVIK_FOR_NEMO)
// Nemo's plugin list shows the name and description, and a button that runs the third part.
GList* nameAndDescription(NemoNameAndDescProvider*) {
  std::string entry = guarded(
      "no settings program",
      [] { return "Trovik:::Copy the paths of the selected items:::" + settingsProgram(); },
      std::string("Trovik:::Copy the paths of the selected items"));
  return g_list_append(nullptr, g_strdup(entry.c_str()));
}

void initPreferencesHook(gpointer iface, gpointer) {
  static_cast<NemoNameAndDescProviderInterface*>(iface)->get_name_and_desc = nameAndDescription;
}
GType preferencesHookType() {
  return NEMO_TYPE_NAME_AND_DESC_PROVIDER;
}
#else
// Caja's extension list has a "Configure" button for the extensions that take a configuration.
void runConfig(CajaConfigurable*) {
  openSettings();
}

void initPreferencesHook(gpointer iface, gpointer) {
  static_cast<CajaConfigurableIface*>(iface)->run_config = runConfig;
}
GType preferencesHookType() {
  return CAJA_TYPE_CONFIGURABLE;
}
#endif

GType providerType = 0;

}  // namespace

#if defined(TROVIK_FOR_NEMO)
#define ENTRY(name) nemo_module_##name
#else
#define ENTRY(name) caja_module_##name
#endif

TROVIK_EXPORT void ENTRY(initialize)(GTypeModule* module) {
  guardedVoid("the plugin could not start", [module] {
    keepModuleLoaded();
    providerType = registerProviderType(module, "TrovikMenuProvider",
                                        {{file_manager::menuProviderType(), initMenuProvider},
                                         {preferencesHookType(), initPreferencesHook}});
#if defined(TROVIK_FOR_CAJA)
    // The chords follow the settings file in the windows that have them.
    trovik_gtk3::watchApplicationWindows(trovik_gtk3::watched, trovik_gtk3::keptSelection);
#endif
    processClient().warmUp();  // so that the first menu rarely waits for the service to start
  });
}

TROVIK_EXPORT void ENTRY(shutdown)() {}

TROVIK_EXPORT void ENTRY(list_types)(const GType** types, int* count) {
  *types = &providerType;
  *count = providerType ? 1 : 0;
}
