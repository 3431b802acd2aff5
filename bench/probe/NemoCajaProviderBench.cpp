// Nemo's or Caja's side of a Trovik menu and copy (compiled once for each, as their plugin is),
// measured in a process of its own that plays the file manager for the plugin module: it loads
// the module through the file manager's module entry points, as the file manager does, and asks
// its menu provider for the items' menu of N selected files (file infos whose GFiles are local
// paths), then activates "Copy Path". It prints what trovik-thunar-provider-bench prints (one
// line per menu, per idle control and per copy), so scripts/bench-provider.sh reads both:
//   trovik-nemo-provider-bench PLUGIN.so FILES MENUS   (or trovik-caja-provider-bench)
#include <dlfcn.h>
#include <gtk/gtk.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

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

// --- A file info as the file manager's: its location is a GFile ---

struct BenchFile {
  GObject parent;
  GFile* location;
};
struct BenchFileClass {
  GObjectClass parent;
};

GFile* benchFileLocation(file_manager::FileInfo* info) {
  return static_cast<GFile*>(g_object_ref(reinterpret_cast<BenchFile*>(info)->location));
}

void benchFileFinalize(GObject* object) {
  g_object_unref(reinterpret_cast<BenchFile*>(object)->location);
  G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->finalize(object);
}

GType benchFileType() {
  static GType type = 0;
  if (!type) {
    GTypeInfo info{};
    info.class_size = sizeof(BenchFileClass);
    info.class_init = [](gpointer klass, gpointer) {
      G_OBJECT_CLASS(klass)->finalize = benchFileFinalize;
    };
    info.instance_size = sizeof(BenchFile);
    type = g_type_register_static(G_TYPE_OBJECT, "TrovikBenchFile", &info, GTypeFlags(0));
    static const GInterfaceInfo fileInfo = {[](gpointer iface, gpointer) {
                                              static_cast<FileInfoIface*>(iface)->get_location =
                                                  benchFileLocation;
                                            },
                                            nullptr, nullptr};
    g_type_add_interface_static(type, FM_TYPE_FILE_INFO, &fileInfo);
  }
  return type;
}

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

// --- The main loop's longest gap ---

gint64 lastTick = 0, longestGap = 0;

gboolean tick(gpointer) {
  gint64 now = g_get_monotonic_time();
  if (now - lastTick > longestGap) longestGap = now - lastTick;
  lastTick = now;
  return G_SOURCE_CONTINUE;
}

// Runs the main loop for `ms`; the longest gap between ticks meanwhile, in ms.
double runLoop(int ms) {
  lastTick = g_get_monotonic_time();
  longestGap = 0;
  gint64 end = lastTick + gint64(ms) * 1000;
  while (g_get_monotonic_time() < end) g_main_context_iteration(nullptr, FALSE), g_usleep(100);
  return longestGap / 1000.0;
}

double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

long minorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s PLUGIN.so FILES MENUS\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);
  const int files = std::atoi(argv[2]), menus = std::atoi(argv[3]);
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
    return 1;
  }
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
  g_timeout_add_full(G_PRIORITY_HIGH, 1, tick, nullptr, nullptr);
  runLoop(2000);  // mapped, and the service started by the plugin's warm-up

  GList* selection = nullptr;
  for (int i = files - 1; i >= 0; --i) {
    char path[64];
    std::snprintf(path, sizeof path, "/tmp/trovik-bench/file %06d.txt", i);
    auto* file = reinterpret_cast<BenchFile*>(g_object_new(benchFileType(), nullptr));
    file->location = g_file_new_for_path(path);
    selection = g_list_prepend(selection, file);
  }
  for (int m = 0; m < menus; ++m) {
    // A new list each time, as the file manager's selection changes in between; the same files.
    GList* asked = g_list_copy(selection);
    long faults = minorFaults();
    double cpu = threadCpuMs();
    gint64 begin = g_get_monotonic_time();
    GList* items = fm_get_file_items(FM_MENU_PROVIDER(provider), window, asked);
    double ms = (g_get_monotonic_time() - begin) / 1000.0;
    std::printf("menu %.3f items=%u faults=%ld cpu=%.3f\n", ms, g_list_length(items),
                minorFaults() - faults, threadCpuMs() - cpu);
    std::fflush(stdout);
    g_list_free(asked);
    // The main loop's own gaps on this machine, with nothing asked of it: the control for the
    // copy's.
    std::printf("idle stall=%.3f\n", runLoop(3000));
    if (items) {
      cpu = threadCpuMs();
      begin = g_get_monotonic_time();
      fm_item_activate(FM_MENU_ITEM(items->data));  // Copy Path
      ms = (g_get_monotonic_time() - begin) / 1000.0;
      cpu = threadCpuMs() - cpu;
      double stall = std::max(ms, runLoop(3000));
      std::printf("copy %.3f stall=%.3f cpu=%.3f\n", ms, stall, cpu);
      std::fflush(stdout);
    }
    g_list_free_full(items, g_object_unref);
    runLoop(500);
  }
  g_list_free_full(selection, g_object_unref);
  return 0;
}
