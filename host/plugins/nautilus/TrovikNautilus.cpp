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
#include <dlfcn.h>
#include <gtk/gtk.h>
// The entry points' declarations lack C++ guards.
extern "C" {
#include <nautilus-extension.h>
}

#include <cstring>
#include <memory>
#include <string>

#include "host/plugins/common/Client.h"
#include "host/plugins/common/DeferredSelection.h"
#include "host/plugins/gtk4/ResultsGtk4.h"
#include "host/plugins/menus/FileManagerMenu.h"
#include "host/plugins/menus/MenuCache.h"

#define TROVIK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace trovik_plugin;

Client& client() {
  static Client* instance = new Client();  // lives as long as Nautilus
  return *instance;
}

MenuCache& menuCache() {
  static MenuCache* instance = new MenuCache();
  return *instance;
}

struct MenuApi {
  using Item = NautilusMenuItem;
  using Submenu = NautilusMenu;
  static constexpr bool kIcons = false;  // Nautilus's menus show no icons
  static Item* newItem(const char* name, const char* label, const char* tip, const char* icon) {
    return nautilus_menu_item_new(name, label, tip, icon);
  }
  static Submenu* newSubmenu() { return nautilus_menu_new(); }
  static void append(Submenu* menu, Item* item) { nautilus_menu_append_item(menu, item); }
  static void setSubmenu(Item* item, Submenu* menu) { nautilus_menu_item_set_submenu(item, menu); }
};

guint32 modifierFlags(GdkModifierType state) {
  guint32 flags = 0;
  if (state & GDK_SHIFT_MASK) flags |= kShiftKey;
  if (state & GDK_CONTROL_MASK) flags |= kControlKey;
  if (state & GDK_ALT_MASK) flags |= kOptionKey;
  if (state & (GDK_SUPER_MASK | GDK_META_MASK)) flags |= kCommandKey;
  return flags;
}

// The context from Nautilus's active window. On X11 GTK 4 knows no global pointer position: the
// service asks the X server itself. On Wayland the pointer and the panel's place are the window's.
GtkWindow* activeWindow() {
  GApplication* application = g_application_get_default();
  return GTK_IS_APPLICATION(application)
             ? gtk_application_get_active_window(GTK_APPLICATION(application))
             : nullptr;
}

Context nautilusContext() {
  Context context;
  GtkWindow* window = activeWindow();
  GdkDisplay* display =
      window ? gtk_widget_get_display(GTK_WIDGET(window)) : gdk_display_get_default();
  if (!display) return context;
  bool wayland = std::strstr(G_OBJECT_TYPE_NAME(display), "Wayland") != nullptr;
  context.display = wayland ? "wayland" : "x11";
  GdkSurface* surface = window ? gtk_native_get_surface(GTK_NATIVE(window)) : nullptr;
  if (!surface) return context;
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer) {
    double x = 0, y = 0;
    GdkModifierType state{};
    if (gdk_surface_get_device_position(surface, pointer, &x, &y, &state) && wayland)
      context.pointer = {x, y};
    context.modifiers = modifierFlags(state);
  }
  if (wayland)
    context.window =
        Rect{0, 0, double(gdk_surface_get_width(surface)), double(gdk_surface_get_height(surface))};
  if (GdkMonitor* monitor = gdk_display_get_monitor_at_surface(display, surface)) {
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);
    context.monitor = Rect{double(geometry.x), double(geometry.y), double(geometry.width),
                           double(geometry.height)};
    context.scale = gdk_monitor_get_scale_factor(monitor);
  }
  return context;
}

void activate(NautilusMenuItem* item, gpointer) {
  try {
    if (const ItemTarget* target = itemTarget(item)) {
      Context context = nautilusContext();
      trovik_gtk4::prepareAction(context, activeWindow());  // Wayland: the results come back here
      menuCache().activate(client(), target->menuId, target->kind, target->itemId, context);
    }
  } catch (...) {
    g_warning("Trovik: the action could not be sent");
  }
}

GList* menuItems(guint32 kind, std::shared_ptr<DeferredSelection> selection, std::string target) {
  std::shared_ptr<const Menu> menu =
      menuCache().menu(client(), kind, std::move(selection), std::move(target), nautilusContext);
  if (!menu || !menu->id) return nullptr;
  return fileManagerItems<MenuApi>(menu->items, menu->id, kind, G_CALLBACK(activate));
}

// The local path of a file, or "" (the extension only deals with local files).
std::string localPath(GFile* location) {
  char* path = location ? g_file_get_path(location) : nullptr;
  std::string out = path ? path : "";
  g_free(path);
  return out;
}

GList* fileItems(NautilusMenuProvider*, GList* files) {
  try {
    // References only (Nautilus's own GFiles): the paths are made when an item is chosen, off
    // this thread.
    std::shared_ptr<DeferredSelection> selection = selectionOfFiles<NautilusFileInfoInterface>(
        files, NAUTILUS_TYPE_FILE_INFO, nautilus_file_info_get_location);
    // Nothing selected, or nothing local: nothing to ask.
    if (!selection->anyLocal()) return nullptr;
    GFile* parent = g_file_get_parent(selection->firstLocal());
    std::string target = localPath(parent);
    if (parent) g_object_unref(parent);
    return menuItems(kItemsMenu, std::move(selection), std::move(target));
  } catch (...) {
    g_warning("Trovik: no menu for the selection");
  }
  return nullptr;
}

GList* backgroundItems(NautilusMenuProvider*, NautilusFileInfo* folder) {
  try {
    GFile* location = folder ? nautilus_file_info_get_location(folder) : nullptr;
    std::string path = localPath(location);
    if (location) g_object_unref(location);
    if (path.empty()) return nullptr;
    return menuItems(kFolderMenu, std::make_shared<DeferredSelection>(), std::move(path));
  } catch (...) {
    g_warning("Trovik: no menu for the folder");
  }
  return nullptr;
}

void initMenuProvider(gpointer iface, gpointer) {
  auto* menu = static_cast<NautilusMenuProviderInterface*>(iface);
  menu->get_file_items = fileItems;
  menu->get_background_items = backgroundItems;
}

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
  g_type_module_add_interface(module, providerType, NAUTILUS_TYPE_MENU_PROVIDER, &menuInfo);
  client().warmUp();
}

}  // namespace

TROVIK_EXPORT void nautilus_module_initialize(GTypeModule* module) {
  try {
    initialize(module);
  } catch (...) {
    g_warning("Trovik: the plugin could not start");
  }
}

TROVIK_EXPORT void nautilus_module_shutdown() {}

TROVIK_EXPORT void nautilus_module_list_types(const GType** types, int* count) {
  *types = &providerType;
  *count = providerType ? 1 : 0;
}
