// Trovik in Nemo and in Caja: one source, compiled for each (FileManagerApi.h maps the names). A
// menu provider turns the extension's menus (the items' menu, kind 0; the folder's own, kind 1)
// into the file manager's items and sends the chosen one to the extension service; the preferences
// hook each file manager has (Nemo's plugin list, Caja's "Configure" button of its extensions)
// opens the settings application.
//
// Nothing of the extension runs here: only the plugin library (GLib and GIO) and GTK. Only the
// file manager's three entry points are exported, and no C++ exception leaves a function that the
// file manager or GLib calls.
#include <dlfcn.h>

#include <filesystem>
#include <memory>
#include <string>

#include "host/plugins/common/Client.h"
#include "host/plugins/common/DeferredSelection.h"
#include "host/plugins/gtk3/Gtk3Context.h"
#include "host/plugins/gtk3/ResultsGtk3.h"
#include "host/plugins/menus/FileManagerMenu.h"
#include "host/plugins/menus/MenuCache.h"
#include "host/plugins/nemo-caja/FileManagerApi.h"

#define TROVIK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace trovik_plugin;

// The file manager's window that asked last: where an action's panel belongs (Wayland).
GtkWidget* askingWindow = nullptr;

void rememberWindow(GtkWidget* window) {
  if (window == askingWindow) return;
  if (askingWindow) g_object_remove_weak_pointer(G_OBJECT(askingWindow), (gpointer*)&askingWindow);
  askingWindow = window;
  if (askingWindow) g_object_add_weak_pointer(G_OBJECT(askingWindow), (gpointer*)&askingWindow);
}

Client& client() {
  static Client* instance = new Client();  // lives as long as the file manager
  return *instance;
}

MenuCache& menuCache() {
  static MenuCache* instance = new MenuCache();
  return *instance;
}

// The real folder of this module (its folder may be a link farm bound over the file manager's).
std::filesystem::path moduleFolder() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&moduleFolder), &info) || !info.dli_fname) return {};
  std::error_code error;
  auto path = std::filesystem::canonical(info.dli_fname, error);
  return error ? std::filesystem::path() : path.parent_path();
}

// The settings application: the build's, beside the module in the build tree, or the installed
// one.
std::string settingsProgram() {
  std::error_code error;
  auto beside = moduleFolder() / "trovik-settings";
  if (std::filesystem::exists(beside, error)) return beside.string();
  return TROVIK_INSTALLED_SETTINGS;
}

void activate(file_manager::MenuApi::Item* item, gpointer) {
  try {
    if (const ItemTarget* target = itemTarget(item)) {
      Context context = gtk3Context(askingWindow);
      trovik_gtk3::prepareAction(context);  // Wayland: the results come back to this window
      menuCache().activate(client(), target->menuId, target->kind, target->itemId, context);
    }
  } catch (...) {
    g_warning("Trovik: the action could not be sent");
  }
}

GList* menuItems(guint32 kind, GtkWidget* window, std::shared_ptr<DeferredSelection> selection,
                 std::string target) {
  rememberWindow(window);
  trovik_gtk3::noteWindow(window);
  std::shared_ptr<const Menu> menu =
      menuCache().menu(client(), kind, std::move(selection), std::move(target),
                       [window] { return gtk3Context(window); });
  if (!menu || !menu->id) return nullptr;
  return fileManagerItems<file_manager::MenuApi>(menu->items, menu->id, kind, G_CALLBACK(activate));
}

// The local path of a file, or "" (the extension only deals with local files).
std::string localPath(GFile* location) {
  char* path = location ? g_file_get_path(location) : nullptr;
  std::string out = path ? path : "";
  g_free(path);
  return out;
}

GList* fileItems(file_manager::MenuProvider*, GtkWidget* window, GList* files) {
  try {
    // References only (the file manager's own GFiles): the paths are made when an item is
    // chosen, off this thread.
    std::shared_ptr<DeferredSelection> selection = selectionOfFiles<file_manager::FileInfoIface>(
        files, file_manager::fileInfoType(), file_manager::location);
    if (!selection->anyLocal()) return nullptr;  // nothing selected, or nothing local
    GFile* parent = g_file_get_parent(selection->firstLocal());
    std::string target = localPath(parent);
    if (parent) g_object_unref(parent);
    return menuItems(kItemsMenu, window, std::move(selection), std::move(target));
  } catch (...) {
    g_warning("Trovik: no menu for the selection");
  }
  return nullptr;
}

GList* backgroundItems(file_manager::MenuProvider*, GtkWidget* window,
                       file_manager::FileInfo* folder) {
  try {
    GFile* location = folder ? file_manager::location(folder) : nullptr;
    std::string path = localPath(location);
    if (location) g_object_unref(location);
    if (path.empty()) return nullptr;
    return menuItems(kFolderMenu, window, std::make_shared<DeferredSelection>(), std::move(path));
  } catch (...) {
    g_warning("Trovik: no menu for the folder");
  }
  return nullptr;
}

void initMenuProvider(gpointer iface, gpointer) {
  auto* menu = static_cast<file_manager::MenuProviderIface*>(iface);
  menu->get_file_items = fileItems;
  menu->get_background_items = backgroundItems;
}

#if defined(TROVIK_FOR_NEMO)
// Nemo's plugin list shows the name and description, and a button that runs the third part.
GList* nameAndDescription(NemoNameAndDescProvider*) {
  std::string entry;
  try {
    entry = "Trovik:::Copy the paths of the selected items:::" + settingsProgram();
  } catch (...) {
    entry = "Trovik:::Copy the paths of the selected items";
  }
  return g_list_append(nullptr, g_strdup(entry.c_str()));
}

void initPreferencesHook(gpointer iface, gpointer) {
  static_cast<NemoNameAndDescProviderInterface*>(iface)->get_name_and_desc = nameAndDescription;
}
GType preferencesHookType() {
  return NEMO_TYPE_NAME_AND_DESC_PROVIDER;
}
#else
void openSettings() {
  try {
    std::string program = settingsProgram();
    gchar* argv[] = {program.data(), nullptr};
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                       &error)) {
      g_warning("Trovik: cannot open the settings: %s", error ? error->message : "");
      if (error) g_error_free(error);
    }
  } catch (...) {
    g_warning("Trovik: cannot open the settings");
  }
}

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

void initialize(GTypeModule* module) {
  // The client's pending calls point into this module: it must never be unloaded.
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&initialize), &info) && info.dli_fname)
    dlopen(info.dli_fname, RTLD_NOW | RTLD_NODELETE);
  static const GTypeInfo typeInfo = {
      sizeof(GObjectClass), nullptr, nullptr, nullptr, nullptr, nullptr,
      sizeof(GObject),      0,       nullptr, nullptr};
  providerType = g_type_module_register_type(module, G_TYPE_OBJECT, "TrovikMenuProvider", &typeInfo,
                                             GTypeFlags(0));
  static const GInterfaceInfo menuInfo = {initMenuProvider, nullptr, nullptr};
  g_type_module_add_interface(module, providerType, file_manager::menuProviderType(), &menuInfo);
  static const GInterfaceInfo hookInfo = {initPreferencesHook, nullptr, nullptr};
  g_type_module_add_interface(module, providerType, preferencesHookType(), &hookInfo);
  client().warmUp();
}

}  // namespace

#if defined(TROVIK_FOR_NEMO)
#define ENTRY(name) nemo_module_##name
#else
#define ENTRY(name) caja_module_##name
#endif

TROVIK_EXPORT void ENTRY(initialize)(GTypeModule* module) {
  try {
    initialize(module);
  } catch (...) {
    g_warning("Trovik: the plugin could not start");
  }
}

TROVIK_EXPORT void ENTRY(shutdown)() {}

TROVIK_EXPORT void ENTRY(list_types)(const GType** types, int* count) {
  *types = &providerType;
  *count = providerType ? 1 : 0;
}
