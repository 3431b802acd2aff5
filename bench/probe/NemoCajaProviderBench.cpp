// Nemo's or Caja's side of a Trovik menu and copy (compiled once for each, as their plugin is),
// measured in a process of its own that plays the file manager for the plugin module: it loads
// the module through the file manager's module entry points, as the file manager does, and asks
// its menu provider for the items' menu of N selected files (file infos whose GFiles are local
// paths), then activates "Copy Path". It prints what every provider benchmark prints
// (ProviderBench.h), which scripts/bench-provider.sh reads:
//   trovik-nemo-provider-bench PLUGIN.so FILES MENUS   (or trovik-caja-provider-bench)
#include <gtk/gtk.h>

#include "bench/probe/ProviderBench.h"
#include "host/plugins/nemo-caja/FileManagerApi.h"

#if defined(TROVIK_FOR_NEMO)
#define FM_PREFIX "nemo"
using FileInfoIface = NemoFileInfoInterface;
#define FM_TYPE_FILE_INFO NEMO_TYPE_FILE_INFO
#define FM_MENU_PROVIDER(p) NEMO_MENU_PROVIDER(p)
#define FM_MENU_ITEM(i) NEMO_MENU_ITEM(i)
#define fm_get_file_items nemo_menu_provider_get_file_items
#define fm_item_activate nemo_menu_item_activate
#else
#define FM_PREFIX "caja"
using FileInfoIface = CajaFileInfoIface;
#define FM_TYPE_FILE_INFO CAJA_TYPE_FILE_INFO
#define FM_MENU_PROVIDER(p) CAJA_MENU_PROVIDER(p)
#define FM_MENU_ITEM(i) CAJA_MENU_ITEM(i)
#define fm_get_file_items caja_menu_provider_get_file_items
#define fm_item_activate caja_menu_item_activate
#endif

namespace {

// --- The module the plugin registers its types in, as the file manager's: it stays loaded ---

struct BenchModule {
  GTypeModule parent;
};
struct BenchModuleClass {
  GTypeModuleClass parent;
};

GType benchModuleType() {
  static GType type = 0;
  if (!type) {
    GTypeInfo info{};
    info.class_size = sizeof(BenchModuleClass);
    info.class_init = [](gpointer klass, gpointer) {
      G_TYPE_MODULE_CLASS(klass)->load = [](GTypeModule*) -> gboolean { return TRUE; };
      G_TYPE_MODULE_CLASS(klass)->unload = [](GTypeModule*) {};
    };
    info.instance_size = sizeof(BenchModule);
    type = g_type_register_static(G_TYPE_TYPE_MODULE, "TrovikBenchModule", &info, GTypeFlags(0));
  }
  return type;
}

}  // namespace

int main(int argc, char** argv) {
  int files = 0, menus = 0;
  void* library = provider_bench::loadPlugin(argc, argv, files, menus);
  if (!library) return 2;
  gtk_init(&argc, &argv);
  auto initialize =
      reinterpret_cast<void (*)(GTypeModule*)>(dlsym(library, FM_PREFIX "_module_initialize"));
  auto listTypes = reinterpret_cast<void (*)(const GType**, int*)>(
      dlsym(library, FM_PREFIX "_module_list_types"));
  if (!initialize || !listTypes) return 1;
  auto* module = G_TYPE_MODULE(g_object_new(benchModuleType(), nullptr));
  g_type_module_use(module);
  initialize(module);
  const GType* types = nullptr;
  int count = 0;
  listTypes(&types, &count);
  GObject* provider = nullptr;
  for (int i = 0; i < count && !provider; ++i) {
    if (g_type_is_a(types[i], file_manager::menuProviderType()))
      provider = G_OBJECT(g_object_new(types[i], nullptr));
  }
  if (!provider) return 1;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_widget_show_all(window);
  provider_bench::settle();

  GList* selection = provider_bench::benchSelection(
      provider_bench::benchFileType<FileInfoIface, file_manager::FileInfo>(FM_TYPE_FILE_INFO),
      files);
  provider_bench::measureMenus(
      selection, menus,
      [&](GList* asked) { return fm_get_file_items(FM_MENU_PROVIDER(provider), window, asked); },
      [](gpointer item) { fm_item_activate(FM_MENU_ITEM(item)); });
  g_list_free_full(selection, g_object_unref);
  return 0;
}
