// Thunar's side of a Trovik menu and copy, measured in a process of its own that plays Thunar for
// the plugin module (the build's trovik-thunar.so, or another build of it): it loads the module
// through thunarx's provider-plugin interface, as Thunar does, and asks its menu provider for the
// items' menu of N selected files (file infos whose GFiles are local paths, as Thunar's are),
// then activates "Copy Path". It prints what every provider benchmark prints (ProviderBench.h).
// Run on a display with the service reachable on the session bus (scripts/bench-provider.sh).
//   trovik-thunar-provider-bench PLUGIN.so FILES MENUS
#include <gtk/gtk.h>
extern "C" {
#include <thunarx/thunarx.h>
}

#include "bench/probe/ProviderBench.h"

namespace {

// --- The provider plugin, as Thunar's: types registered statically, the module stays ---

void pluginInit(gpointer iface, gpointer) {
  auto* p = static_cast<ThunarxProviderPluginIface*>(iface);
  p->get_resident = [](const ThunarxProviderPlugin*) -> gboolean { return TRUE; };
  p->set_resident = [](ThunarxProviderPlugin*, gboolean) {};
  p->register_type = [](ThunarxProviderPlugin*, GType parent, const gchar* name,
                        const GTypeInfo* info, GTypeFlags flags) {
    return g_type_register_static(parent, name, info, flags);
  };
  p->add_interface = [](ThunarxProviderPlugin*, GType type, GType iface,
                        const GInterfaceInfo* info) {
    g_type_add_interface_static(type, iface, info);
  };
}

GType pluginType() {
  static GType type = 0;
  if (!type) {
    GTypeInfo info{};
    info.class_size = sizeof(GObjectClass);
    info.class_init = [](gpointer klass, gpointer) {
      auto* object = G_OBJECT_CLASS(klass);
      object->get_property = [](GObject*, guint, GValue* value, GParamSpec*) {
        g_value_set_boolean(value, TRUE);
      };
      object->set_property = [](GObject*, guint, const GValue*, GParamSpec*) {};
      g_object_class_override_property(object, 1, "resident");
    };
    info.instance_size = sizeof(GObject);
    type = g_type_register_static(G_TYPE_OBJECT, "TrovikBenchPlugin", &info, GTypeFlags(0));
    static const GInterfaceInfo pluginInfo = {pluginInit, nullptr, nullptr};
    g_type_add_interface_static(type, THUNARX_TYPE_PROVIDER_PLUGIN, &pluginInfo);
  }
  return type;
}

}  // namespace

int main(int argc, char** argv) {
  int files = 0, menus = 0;
  void* module = provider_bench::loadPlugin(argc, argv, files, menus);
  if (!module) return 2;
  gtk_init(&argc, &argv);
  auto initialize = reinterpret_cast<void (*)(ThunarxProviderPlugin*)>(
      dlsym(module, "thunar_extension_initialize"));
  auto listTypes = reinterpret_cast<void (*)(const GType**, gint*)>(
      dlsym(module, "thunar_extension_list_types"));
  if (!initialize || !listTypes) return 1;
  GObject* plugin = G_OBJECT(g_object_new(pluginType(), nullptr));
  initialize(THUNARX_PROVIDER_PLUGIN(plugin));
  const GType* types = nullptr;
  gint count = 0;
  listTypes(&types, &count);
  if (count < 1) return 1;
  GObject* provider = G_OBJECT(g_object_new(types[0], nullptr));

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_widget_show_all(window);
  provider_bench::settle();

  GList* selection = provider_bench::benchSelection(
      provider_bench::benchFileType<ThunarxFileInfoIface, ThunarxFileInfo>(THUNARX_TYPE_FILE_INFO),
      files);
  provider_bench::measureMenus(
      selection, menus,
      [&](GList* asked) {
        return thunarx_menu_provider_get_file_menu_items(THUNARX_MENU_PROVIDER(provider), window,
                                                         asked);
      },
      [](gpointer item) { thunarx_menu_item_activate(THUNARX_MENU_ITEM(item)); });
  g_list_free_full(selection, g_object_unref);
  return 0;
}
