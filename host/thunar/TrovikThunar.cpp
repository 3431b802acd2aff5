// Trovik in Thunar: a thunarx-3 module that plays Finder for the extension. Thunar's menu
// providers become the extension's contextual menus (items: kind 0, the folder's own: kind 1, the
// side pane: kind 2), its preferences provider offers "Trovik Settings…", and everything runs on
// the desktop backend inside Thunar's process and main loop.
//
// A fault here takes Thunar down with it: only Thunar's three entry points are exported, and no
// C++ exception leaves a function that Thunar or GLib calls.
#include <gtk/gtk.h>
// Some of thunarx's headers lack C++ guards.
extern "C" {
#include <thunarx/thunarx.h>
}

#include <dlfcn.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/core/ExtensionHost.h"
#include "host/thunar/MenuIcons.h"
#include "platform/appkit/backend/desktop/DesktopBackend.h"

#define TROVIK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// --- The extension, loaded on first use ---

// The folder of this module when it runs from the build tree (the bundle lies beside it there),
// or nothing when it is installed.
std::optional<std::filesystem::path> buildTreeFolder() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&buildTreeFolder), &info) || !info.dli_fname) return {};
  auto folder = std::filesystem::path(info.dli_fname).parent_path();
  std::error_code error;
  if (!std::filesystem::exists(folder / "Trovik.appex/Contents/Info.plist", error)) return {};
  return folder;
}

std::string bundlePath() {
  if (auto folder = buildTreeFolder()) return (*folder / "Trovik.appex").string();
  return TROVIK_INSTALLED_BUNDLE;
}

// The settings application: the build's, beside the bundle that the module's folder links to
// (the folder itself may be bound elsewhere), or the installed one.
std::string settingsProgram() {
  if (auto folder = buildTreeFolder()) {
    std::error_code error;
    auto bundle = std::filesystem::canonical(*folder / "Trovik.appex", error);
    if (!error) return (bundle.parent_path() / "trovik-settings").string();
  }
  return TROVIK_INSTALLED_SETTINGS;
}

// The one instance; null (with a warning, once) when the extension cannot be loaded.
const ExtensionHost* extensionHost() {
  static std::unique_ptr<ExtensionHost> host;
  static std::once_flag once;
  std::call_once(once, [] {
    try {
      std::string why;
      if (!desktop_backend::install(why)) throw std::runtime_error(why);
      host = std::make_unique<ExtensionHost>(bundlePath());
    } catch (const std::exception& error) {
      g_warning("Trovik: the extension cannot be loaded: %s", error.what());
    }
  });
  return host.get();
}

// --- Requests ---

// One menu's request: the selection it was built for, which each of its items delivers with.
struct Binding {
  std::shared_ptr<const FIFinderSyncRequest> request;
  std::shared_ptr<NSMenuItem> item;
};

std::optional<NSURL> fileURL(ThunarxFileInfo* file) {
  GFile* location = thunarx_file_info_get_location(file);
  char* path = location ? g_file_get_path(location) : nullptr;  // only local files have one
  std::optional<NSURL> url;
  if (path) url = NSURL::fileURLWithPath(path, thunarx_file_info_is_directory(file));
  g_free(path);
  if (location) g_object_unref(location);
  return url;
}

std::optional<NSURL> parentURL(ThunarxFileInfo* file) {
  GFile* location = thunarx_file_info_get_location(file);
  GFile* parent = location ? g_file_get_parent(location) : nullptr;
  char* path = parent ? g_file_get_path(parent) : nullptr;
  std::optional<NSURL> url;
  if (path) url = NSURL::fileURLWithPath(path, true);
  g_free(path);
  if (parent) g_object_unref(parent);
  if (location) g_object_unref(location);
  return url;
}

void activate(ThunarxMenuItem*, gpointer data) {
  try {
    auto* binding = static_cast<Binding*>(data);
    if (const ExtensionHost* host = extensionHost())
      host->deliver(binding->item, *binding->request);
  } catch (const std::exception& error) {
    g_warning("Trovik: the action failed: %s", error.what());
  } catch (...) {
    g_warning("Trovik: the action failed");
  }
}

// The extension's menu as Thunar's items: titles as given, submenus, the symbol as the icon.
GList* thunarItems(const NSMenu& menu, const std::shared_ptr<const FIFinderSyncRequest>& request,
                   const std::string& path) {
  GList* items = nullptr;
  int index = 0;
  for (const auto& item : menu.itemArray()) {
    std::string name = path + "-" + std::to_string(index++);
    std::string icon = item->image() ? menuIconFile(*item->image()) : "";
    ThunarxMenuItem* entry = thunarx_menu_item_new(name.c_str(), item->title().c_str(), nullptr,
                                                   icon.empty() ? nullptr : icon.c_str());
    if (auto submenu = item->submenu()) {
      ThunarxMenu* children = thunarx_menu_new();
      GList* inner = thunarItems(*submenu, request, name);
      for (GList* l = inner; l; l = l->next) {
        thunarx_menu_append_item(children, THUNARX_MENU_ITEM(l->data));
        g_object_unref(l->data);
      }
      g_list_free(inner);
      thunarx_menu_item_set_menu(entry, children);
      g_object_unref(children);
    } else if (item->action()) {
      g_signal_connect_data(
          entry, "activate", G_CALLBACK(activate), new Binding{request, item},
          [](gpointer data, GClosure*) { delete static_cast<Binding*>(data); }, GConnectFlags(0));
    }
    items = g_list_append(items, entry);
  }
  return items;
}

GList* menuItems(long kind, FIFinderSyncRequest selection) {
  try {
    const ExtensionHost* host = extensionHost();
    if (!host) return nullptr;
    auto request = std::make_shared<const FIFinderSyncRequest>(std::move(selection));
    std::shared_ptr<NSMenu> menu = host->menu(kind, *request);
    return menu ? thunarItems(*menu, request, "Trovik::menu" + std::to_string(kind)) : nullptr;
  } catch (const std::exception& error) {
    g_warning("Trovik: no menu: %s", error.what());
  } catch (...) {
    g_warning("Trovik: no menu");
  }
  return nullptr;
}

// Thunar asks for the folder menu for its side pane as for the view's background: the widget
// with the focus tells them apart.
bool sidePaneAsks(GtkWidget* window) {
  GtkWidget* focus = GTK_IS_WINDOW(window) ? gtk_window_get_focus(GTK_WINDOW(window)) : nullptr;
  if (!focus) return false;
  std::string type = G_OBJECT_TYPE_NAME(focus);
  return type == "ThunarTreeView" || type == "ThunarShortcutsView";
}

GList* fileMenuItems(ThunarxMenuProvider*, GtkWidget*, GList* files) {
  FIFinderSyncRequest selection;
  try {
    auto urls = std::make_shared<std::vector<NSURL>>();
    for (GList* l = files; l; l = l->next) {
      if (auto url = fileURL(THUNARX_FILE_INFO(l->data))) urls->push_back(std::move(*url));
    }
    if (urls->empty()) return nullptr;
    selection.selectedItemURLs = std::move(urls);
    selection.targetedURL = parentURL(THUNARX_FILE_INFO(files->data));
  } catch (...) {
    return nullptr;
  }
  return menuItems(FIMenuKindContextualMenuForItems, std::move(selection));
}

GList* folderMenuItems(ThunarxMenuProvider*, GtkWidget* window, ThunarxFileInfo* folder) {
  FIFinderSyncRequest selection;
  try {
    selection.targetedURL = fileURL(folder);
    if (!selection.targetedURL) return nullptr;
  } catch (...) {
    return nullptr;
  }
  long kind = sidePaneAsks(window) ? FIMenuKindContextualMenuForSidebar
                                   : FIMenuKindContextualMenuForContainer;
  return menuItems(kind, std::move(selection));
}

// --- "Trovik Settings…" in Thunar's Edit menu ---

void openSettings(ThunarxMenuItem*, gpointer) {
  GError* error = nullptr;
  std::string program;
  try {
    program = settingsProgram();
  } catch (...) {
    return;
  }
  gchar* argv[] = {program.data(), nullptr};
  if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) {
    g_warning("Trovik: cannot open the settings: %s", error ? error->message : "");
    if (error) g_error_free(error);
  }
}

GList* preferencesItems(ThunarxPreferencesProvider*, GtkWidget*) {
  ThunarxMenuItem* item = thunarx_menu_item_new("Trovik::settings", "Trovik Settings…",
                                                "Choose what Copy Path copies", nullptr);
  g_signal_connect(item, "activate", G_CALLBACK(openSettings), nullptr);
  return g_list_append(nullptr, item);
}

// --- The provider type ---

GType providerType = 0;

void initMenuProvider(gpointer iface, gpointer) {
  auto* menu = static_cast<ThunarxMenuProviderIface*>(iface);
  menu->get_file_menu_items = fileMenuItems;
  menu->get_folder_menu_items = folderMenuItems;
}

void initPreferencesProvider(gpointer iface, gpointer) {
  static_cast<ThunarxPreferencesProviderIface*>(iface)->get_menu_items = preferencesItems;
}

}  // namespace

TROVIK_EXPORT void thunar_extension_initialize(ThunarxProviderPlugin* plugin) {
  if (const gchar* mismatch = thunarx_check_version(THUNARX_MAJOR_VERSION, THUNARX_MINOR_VERSION,
                                                    THUNARX_MICRO_VERSION)) {
    g_warning("Trovik: this build does not fit the Thunar here: %s", mismatch);
    return;
  }
  // The extension keeps state and threads of its own: the module must never be unloaded.
  thunarx_provider_plugin_set_resident(plugin, TRUE);
  static const GTypeInfo info = {sizeof(GObjectClass), nullptr, nullptr, nullptr, nullptr, nullptr,
                                 sizeof(GObject),      0,       nullptr, nullptr};
  providerType = thunarx_provider_plugin_register_type(plugin, G_TYPE_OBJECT, "TrovikProvider",
                                                       &info, GTypeFlags(0));
  static const GInterfaceInfo menuInfo = {initMenuProvider, nullptr, nullptr};
  thunarx_provider_plugin_add_interface(plugin, providerType, THUNARX_TYPE_MENU_PROVIDER,
                                        &menuInfo);
  static const GInterfaceInfo preferencesInfo = {initPreferencesProvider, nullptr, nullptr};
  thunarx_provider_plugin_add_interface(plugin, providerType, THUNARX_TYPE_PREFERENCES_PROVIDER,
                                        &preferencesInfo);
}

TROVIK_EXPORT void thunar_extension_shutdown() {}

TROVIK_EXPORT void thunar_extension_list_types(const GType** types, gint* count) {
  *types = &providerType;
  *count = providerType ? 1 : 0;
}
