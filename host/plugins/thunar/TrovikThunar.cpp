// Trovik in Thunar: a thin thunarx-3 plugin. Thunar's menu providers ask Trovik's extension
// service (over the session bus, through the plugin library) for its contextual menus (items:
// kind 0, the folder's own: kind 1, the side pane: kind 2) and hand it the chosen item; the
// preferences provider offers "Trovik Settings..." (in the user's language). The extension itself
// runs in the service's process: nothing of it, and no desktop backend, lives in Thunar's.
//
// Thunar's process must not suffer for Trovik: only Thunar's three entry points are exported, no
// C++ exception leaves a function that Thunar or GLib calls, a menu waits for the service at most
// the client's deadline, and an item holds nothing but its menu's and its own id (thunarx 4.18
// never finalizes submenu items). The items' menu makes no paths: it keeps the selected files'
// GFile references with the client (one selection per menu kind), and an action's paths are made
// and sent off Thunar's main thread.
#include <gtk/gtk.h>
// Some of thunarx's headers lack C++ guards.
extern "C" {
#include <thunarx/thunarx.h>
}
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <dlfcn.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "host/plugins/common/Client.h"
#include "host/plugins/common/HostStrings.h"
#include "host/plugins/common/IconCache.h"
#include "host/plugins/common/Labels.h"
#include "host/plugins/gtk3/ResultsGtk3.h"

#define TROVIK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using trovik_plugin::Client;
using trovik_plugin::Context;
using trovik_plugin::Menu;
using trovik_plugin::MenuItem;

// The one client, made when Thunar loads the plugin (on Thunar's main thread).
Client* client = nullptr;

// --- The context of the moment, from GDK ---

trovik_plugin::Rect rect(const GdkRectangle& r) {
  return {double(r.x), double(r.y), double(r.width), double(r.height)};
}

guint32 modifierFlags(GdkDisplay* display) {
  guint state = gdk_keymap_get_modifier_state(gdk_keymap_get_for_display(display));
  guint32 flags = 0;
  if (state & GDK_SHIFT_MASK) flags |= trovik_plugin::kShiftKey;
  if (state & GDK_CONTROL_MASK) flags |= trovik_plugin::kControlKey;
  if (state & GDK_MOD1_MASK) flags |= trovik_plugin::kOptionKey;
  if (state & (GDK_SUPER_MASK | GDK_META_MASK)) flags |= trovik_plugin::kCommandKey;
  return flags;
}

// What GDK knows now: the display's kind, the pointer, the modifier keys, and the monitor of
// `widget`'s window (or of the pointer) with its work area and scale.
Context contextNow(GtkWidget* widget) {
  Context context;
  GdkDisplay* display = widget ? gtk_widget_get_display(widget) : gdk_display_get_default();
  if (!display) return context;
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(display)) context.display = "x11";
#endif
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_DISPLAY(display)) context.display = "wayland";
#endif
  GdkWindow* window = widget ? gtk_widget_get_window(gtk_widget_get_toplevel(widget)) : nullptr;
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  if (pointer && context.display == std::string("x11")) {
    double x = 0, y = 0;
    gdk_device_get_position_double(pointer, nullptr, &x, &y);
    context.pointer = {x, y};
  } else if (pointer && window) {
    double x = 0, y = 0;
    gdk_window_get_device_position_double(window, pointer, &x, &y, nullptr);
    context.pointer = {x, y};
  }
  context.modifiers = modifierFlags(display);
  GdkMonitor* monitor = nullptr;
  if (window) {
    monitor = gdk_display_get_monitor_at_window(display, window);
    GdkRectangle frame;
    gdk_window_get_frame_extents(window, &frame);
    context.window = rect(frame);
  } else if (context.pointer) {
    monitor = gdk_display_get_monitor_at_point(display, int(context.pointer->first),
                                               int(context.pointer->second));
  }
  if (monitor) {
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    context.monitor = rect(area);
    gdk_monitor_get_workarea(monitor, &area);
    context.workarea = rect(area);
    context.scale = gdk_monitor_get_scale_factor(monitor);
  } else if (window) {
    context.scale = gdk_window_get_scale_factor(window);
  }
  return context;
}

// --- Items ---

// All an item keeps: which menu of the service, and which item in it.
struct ItemRef {
  guint64 menu;
  guint32 item;
};

void activate(ThunarxMenuItem*, gpointer data) {
  try {
    auto* ref = static_cast<ItemRef*>(data);
    Context context = contextNow(nullptr);
    trovik_gtk3::prepareAction(context);  // Wayland: the results come back to this window
    if (client) client->activate(ref->menu, ref->item, context);
  } catch (...) {
    g_warning("Trovik: the action could not be sent");
  }
}

void appendItems(const std::vector<MenuItem>& items, guint64 menuId, guint32 kind,
                 const std::string& parentTitle, GList** list, ThunarxMenu* into) {
  for (const MenuItem& item : items) {
    std::string name = "Trovik::menu" + std::to_string(kind) + "-" + std::to_string(item.id);
    std::string icon = item.icon.empty() ? "" : trovik_plugin::iconFile(item.icon);
    std::string label = trovik_plugin::mnemonicLabel(item.title);
    std::string tip = trovik_plugin::itemTooltip(parentTitle, item.title, !item.children.empty());
    ThunarxMenuItem* entry = thunarx_menu_item_new(name.c_str(), label.c_str(), tip.c_str(),
                                                   icon.empty() ? nullptr : icon.c_str());
    thunarx_menu_item_set_sensitive(entry, item.enabled);
    if (!item.children.empty()) {
      ThunarxMenu* submenu = thunarx_menu_new();
      appendItems(item.children, menuId, kind, item.title, nullptr, submenu);
      thunarx_menu_item_set_menu(entry, submenu);
      g_object_unref(submenu);
    } else if (item.enabled) {
      g_signal_connect_data(
          entry, "activate", G_CALLBACK(activate), new ItemRef{menuId, item.id},
          [](gpointer data, GClosure*) { delete static_cast<ItemRef*>(data); }, GConnectFlags(0));
    }
    if (into) {
      thunarx_menu_append_item(into, entry);
      g_object_unref(entry);
    } else {
      *list = g_list_append(*list, entry);
    }
  }
}

GList* menuItems(std::optional<Menu> menu, guint32 kind) {
  if (!menu || menu->id == 0) return nullptr;
  GList* items = nullptr;
  appendItems(menu->items, menu->id, kind, "", &items, nullptr);
  return items;
}

// The file's path in the local file system, or "" (only local files are copied).
std::string localPath(ThunarxFileInfo* file) {
  GFile* location = thunarx_file_info_get_location(file);
  char* path = location ? g_file_get_path(location) : nullptr;  // only local files have one
  std::string out = path ? path : "";
  g_free(path);
  if (location) g_object_unref(location);
  return out;
}

std::string parentPath(ThunarxFileInfo* file) {
  GFile* location = thunarx_file_info_get_location(file);
  GFile* parent = location ? g_file_get_parent(location) : nullptr;
  char* path = parent ? g_file_get_path(parent) : nullptr;
  std::string out = path ? path : "";
  g_free(path);
  if (parent) g_object_unref(parent);
  if (location) g_object_unref(location);
  return out;
}

// Thunar asks for the folder menu for its side pane as for the view's background: the widget
// with the focus tells them apart.
bool sidePaneAsks(GtkWidget* window) {
  GtkWidget* focus = GTK_IS_WINDOW(window) ? gtk_window_get_focus(GTK_WINDOW(window)) : nullptr;
  if (!focus) return false;
  std::string type = G_OBJECT_TYPE_NAME(focus);
  return type == "ThunarTreeView" || type == "ThunarShortcutsView";
}

GList* fileMenuItems(ThunarxMenuProvider*, GtkWidget* window, GList* files) {
  try {
    if (!client) return nullptr;
    // References only (a GFile each, which Thunar's file info holds anyway): the paths are made
    // when an action needs them.
    // One walk over Thunar's list: with 100,000 files each walk costs milliseconds (a cache miss
    // per node), so it is not counted first.
    auto selection = trovik_plugin::selectionOfFiles<ThunarxFileInfoIface>(
        files, THUNARX_TYPE_FILE_INFO, thunarx_file_info_get_location);
    if (!selection->anyLocal()) return nullptr;
    trovik_gtk3::noteWindow(window);
    return menuItems(
        client->deferredMenu(trovik_plugin::kItemsMenu, std::move(selection),
                             parentPath(THUNARX_FILE_INFO(files->data)), contextNow(window)),
        trovik_plugin::kItemsMenu);
  } catch (...) {
    g_warning("Trovik: no menu");
    return nullptr;
  }
}

GList* folderMenuItems(ThunarxMenuProvider*, GtkWidget* window, ThunarxFileInfo* folder) {
  try {
    std::string target = localPath(folder);
    if (target.empty()) return nullptr;
    guint32 kind = sidePaneAsks(window) ? trovik_plugin::kSidePaneMenu : trovik_plugin::kFolderMenu;
    if (!client) return nullptr;
    trovik_gtk3::noteWindow(window);
    return menuItems(client->menu(kind, {}, target, contextNow(window)), kind);
  } catch (...) {
    g_warning("Trovik: no menu");
    return nullptr;
  }
}

// --- "Trovik Settings..." in Thunar's Edit menu ---

// The settings application: the build's, beside the module in the build tree (the module's
// folder may be bound elsewhere, its file is a link there), or the installed one.
std::string settingsProgram() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&settingsProgram), &info) && info.dli_fname) {
    if (char* real = realpath(info.dli_fname, nullptr)) {
      gchar* folder = g_path_get_dirname(real);
      gchar* beside = g_build_filename(folder, "trovik-settings", nullptr);
      std::string program = g_file_test(beside, G_FILE_TEST_IS_EXECUTABLE) ? beside : "";
      g_free(beside);
      g_free(folder);
      free(real);
      if (!program.empty()) return program;
    }
  }
  return TROVIK_INSTALLED_SETTINGS;
}

void openSettings(ThunarxMenuItem*, gpointer) {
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

GList* preferencesItems(ThunarxPreferencesProvider*, GtkWidget*) {
  try {
    // In the user's language, from the bundle's tables; with three dots for the ellipsis, as
    // Thunar 4.18 writes its own.
    std::string label = trovik_plugin::withThreeDots(trovik_plugin::hostString("menu.settings"));
    std::string tooltip = trovik_plugin::hostString("desktop.comment");
    ThunarxMenuItem* item =
        thunarx_menu_item_new("Trovik::settings", label.c_str(), tooltip.c_str(), nullptr);
    g_signal_connect(item, "activate", G_CALLBACK(openSettings), nullptr);
    return g_list_append(nullptr, item);
  } catch (...) {
    return nullptr;
  }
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
  try {
    // The client's pending calls point at it, and the type is registered once: stay loaded.
    thunarx_provider_plugin_set_resident(plugin, TRUE);
    static const GTypeInfo info = {
        sizeof(GObjectClass), nullptr, nullptr, nullptr, nullptr, nullptr,
        sizeof(GObject),      0,       nullptr, nullptr};
    providerType = thunarx_provider_plugin_register_type(plugin, G_TYPE_OBJECT, "TrovikProvider",
                                                         &info, GTypeFlags(0));
    static const GInterfaceInfo menuInfo = {initMenuProvider, nullptr, nullptr};
    thunarx_provider_plugin_add_interface(plugin, providerType, THUNARX_TYPE_MENU_PROVIDER,
                                          &menuInfo);
    static const GInterfaceInfo preferencesInfo = {initPreferencesProvider, nullptr, nullptr};
    thunarx_provider_plugin_add_interface(plugin, providerType, THUNARX_TYPE_PREFERENCES_PROVIDER,
                                          &preferencesInfo);
    if (!client) client = new Client();
    client->warmUp();  // so that the first menu rarely waits for the service to start
  } catch (...) {
    g_warning("Trovik: the plugin could not start");
  }
}

TROVIK_EXPORT void thunar_extension_shutdown() {}

TROVIK_EXPORT void thunar_extension_list_types(const GType** types, gint* count) {
  *types = &providerType;
  *count = providerType ? 1 : 0;
}
