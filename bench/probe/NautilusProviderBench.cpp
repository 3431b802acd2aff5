// Nautilus's side of a Trovik menu and copy (GTK 4), measured in a process of its own that plays
// Nautilus for the plugin module: it loads the module through Nautilus's module entry points, as
// Nautilus does, and asks its menu provider for the items' menu of N selected files (file infos
// whose GFiles are local paths), then activates "Copy Path". It prints what every provider
// benchmark prints (ProviderBench.h), which scripts/bench-provider.sh reads:
//   trovik-nautilus-provider-bench PLUGIN.so FILES MENUS
#include <gtk/gtk.h>
// The declarations lack C++ guards.
extern "C" {
#include <nautilus-extension.h>
}

#include "bench/probe/ProviderBench.h"

int main(int argc, char** argv) {
  int files = 0, menus = 0;
  void* library = provider_bench::loadPlugin(argc, argv, files, menus);
  if (!library) return 2;
  gtk_init();
  GObject* provider =
      provider_bench::moduleProvider(library, "nautilus", NAUTILUS_TYPE_MENU_PROVIDER);
  if (!provider) return 1;

  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_window_present(GTK_WINDOW(window));
  provider_bench::settle();

  GList* selection = provider_bench::benchSelection(
      provider_bench::benchFileType<NautilusFileInfoInterface, NautilusFileInfo>(
          NAUTILUS_TYPE_FILE_INFO),
      files);
  provider_bench::measureMenus(
      selection, menus,
      [&](GList* asked) {
        return nautilus_menu_provider_get_file_items(NAUTILUS_MENU_PROVIDER(provider), asked);
      },
      [](gpointer item) { nautilus_menu_item_activate(NAUTILUS_MENU_ITEM(item)); });
  g_list_free_full(selection, g_object_unref);
  return 0;
}
