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
//
// All of that is the plugin library's (menus/ProviderMenus.h and what it uses); this file is
// Thunar's entry points and names. Thunar asks once for each menu it shows, so no menu is reused.
#include <gtk/gtk.h>
// Some of thunarx's headers lack C++ guards.
extern "C" {
#include <thunarx/thunarx.h>
}

#include <string>

#include "host/plugins/common/HostStrings.h"
#include "host/plugins/common/PluginProcess.h"
#include "host/plugins/gtk3/Gtk3Context.h"
#include "host/plugins/gtk3/ResultsGtk3.h"
#include "host/plugins/gtk3/ShortcutsGtk3.h"
#include "host/plugins/menus/ProviderMenus.h"

#define TROVIK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace trovik_plugin;

using MenuApi = MenuCalls<ThunarxMenuItem, ThunarxMenu, thunarx_menu_item_new, thunarx_menu_new,
                          thunarx_menu_append_item, thunarx_menu_item_set_menu, true>;

// What an item that is no local file leads to (Thunar's info has the target GIO gave it).
GFile* targetOf(ThunarxFileInfo* file) {
  GFileInfo* info = thunarx_file_info_get_file_info(file);
  GFile* target = targetOfInfo(info);
  if (info) g_object_unref(info);
  return target;
}

// Thunar asks for the folder menu for its side pane as for the view's background: the widget
// with the focus tells them apart.
bool sidePaneAsks(GtkWidget* window) {
  GtkWidget* focus = GTK_IS_WINDOW(window) ? gtk_window_get_focus(GTK_WINDOW(window)) : nullptr;
  if (!focus) return false;
  std::string type = G_OBJECT_TYPE_NAME(focus);
  return type == "ThunarTreeView" || type == "ThunarShortcutsView";
}

// --- The toolbar click's chords: what the window shows, read from it ---

// The view a chord acts on: among the window's views (each answers "selected-files"), the one
// with the keyboard focus (split view), else the shown one (tabs not shown are unmapped).
GObject* shownView(GtkWidget* widget, GtkWidget* focus, GObject* shown = nullptr) {
  if (!gtk_widget_get_mapped(widget)) return shown;
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(widget), "selected-files")) {
    if (focus && (focus == widget || gtk_widget_is_ancestor(focus, widget)))
      return G_OBJECT(widget);
    if (!shown) shown = G_OBJECT(widget);
  }
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    GObject* focused = nullptr;
    for (GList* l = children; l && !focused; l = l->next) {
      GObject* found = shownView(GTK_WIDGET(l->data), focus, nullptr);
      if (found && focus && gtk_widget_is_ancestor(focus, GTK_WIDGET(found))) focused = found;
      if (found && !shown) shown = found;
    }
    g_list_free(children);
    if (focused) return focused;
  }
  return shown;
}

// Thunar's window tells its folder ("current-directory", a ThunarxFileInfo) and its views their
// selection ("selected-files", a list of them) as properties: the chord acts on them as they are
// now, not on what the last menu was made for (Thunar asks its menu providers only for a menu).
WindowSelection thunarSelection(GtkWidget* window) {
  WindowSelection shown;
  GObject* folder = nullptr;
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(window), "current-directory"))
    g_object_get(window, "current-directory", &folder, nullptr);
  if (folder && THUNARX_IS_FILE_INFO(folder)) {
    GFile* place = thunarx_file_info_get_location(THUNARX_FILE_INFO(folder));
    GFile* leadsTo = targetOf(THUNARX_FILE_INFO(folder));
    shown.folder = standsForPath(place, leadsTo);
    if (leadsTo) g_object_unref(leadsTo);
    if (place) g_object_unref(place);
  }
  if (folder) g_object_unref(folder);
  GObject* view = shownView(window, gtk_window_get_focus(GTK_WINDOW(window)));
  if (!view) return shown;
  GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(view), "selected-files");
  GValue value = G_VALUE_INIT;
  g_value_init(&value, spec->value_type);
  g_object_get_property(view, "selected-files", &value);
  auto* files = static_cast<GList*>(G_VALUE_HOLDS_BOXED(&value)     ? g_value_get_boxed(&value)
                                    : G_VALUE_HOLDS_POINTER(&value) ? g_value_get_pointer(&value)
                                                                    : nullptr);
  shown.selection = selectionOfFiles<ThunarxFileInfoIface>(
      files, THUNARX_TYPE_FILE_INFO, thunarx_file_info_get_location, targetOf);
  g_value_unset(&value);
  return shown;
}

// Thunar's file-manager windows (not its dialogs): those with a folder.
bool isThunarWindow(GtkWindow* window) {
  return g_object_class_find_property(G_OBJECT_GET_CLASS(window), "current-directory") != nullptr;
}

GList* fileMenuItems(ThunarxMenuProvider*, GtkWidget* window, GList* files) {
  return guarded("no menu", [window, files] {
    trovik_gtk3::noteWindow(window);
    trovik_gtk3::watchWindow(window, thunarSelection);
    return selectionItems<MenuApi, ThunarxFileInfoIface>(
        files, THUNARX_TYPE_FILE_INFO, thunarx_file_info_get_location, targetOf,
        [window] { return gtk3Context(window); }, G_CALLBACK(trovik_gtk3::activateItem));
  });
}

GList* folderMenuItems(ThunarxMenuProvider*, GtkWidget* window, ThunarxFileInfo* folder) {
  return guarded("no menu", [window, folder] {
    trovik_gtk3::noteWindow(window);
    trovik_gtk3::watchWindow(window, thunarSelection);
    guint32 kind = sidePaneAsks(window) ? kSidePaneMenu : kFolderMenu;
    return folderItems<MenuApi>(
        kind, folder, thunarx_file_info_get_location, targetOf,
        [window] { return gtk3Context(window); }, G_CALLBACK(trovik_gtk3::activateItem));
  });
}

// --- "Trovik Settings..." in Thunar's Edit menu ---

GList* preferencesItems(ThunarxPreferencesProvider*, GtkWidget*) {
  return guarded("no settings item", [] {
    // In the user's language, from the bundle's tables; with three dots for the ellipsis, as
    // Thunar 4.18 writes its own.
    std::string label = withThreeDots(hostString("menu.settings"));
    std::string tooltip = hostString("desktop.comment");
    ThunarxMenuItem* item =
        thunarx_menu_item_new("Trovik::settings", label.c_str(), tooltip.c_str(), nullptr);
    g_signal_connect(item, "activate",
                     G_CALLBACK(+[](ThunarxMenuItem*, gpointer) { openSettings(); }), nullptr);
    return g_list_append(nullptr, item);
  });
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
  guardedVoid("the plugin could not start", [plugin] {
    // The client's pending calls point at it, and the type is registered once: stay loaded.
    thunarx_provider_plugin_set_resident(plugin, TRUE);
    processMenuCache(-1);  // Thunar asks once for each menu it shows: none is reused
    providerType = registerProviderType<ThunarxProviderPlugin>(
        plugin, thunarx_provider_plugin_register_type, thunarx_provider_plugin_add_interface,
        "TrovikProvider",
        {{THUNARX_TYPE_MENU_PROVIDER, initMenuProvider},
         {THUNARX_TYPE_PREFERENCES_PROVIDER, initPreferencesProvider}});
    trovik_gtk3::watchApplicationWindows(isThunarWindow, thunarSelection);
    processClient().warmUp();  // so that the first menu rarely waits for the service to start
  });
}

TROVIK_EXPORT void thunar_extension_shutdown() {}

TROVIK_EXPORT void thunar_extension_list_types(const GType** types, gint* count) {
  *types = &providerType;
  *count = providerType ? 1 : 0;
}
