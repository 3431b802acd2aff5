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

int main(int argc, char** argv) {
  int files = 0, menus = 0;
  void* library = provider_bench::loadPlugin(argc, argv, files, menus);
  if (!library) return 2;
  gtk_init(&argc, &argv);
  GObject* provider =
      provider_bench::moduleProvider(library, FM_PREFIX, file_manager::menuProviderType());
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
