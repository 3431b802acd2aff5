// Thunar's side of a Trovik menu and copy, measured in a process of its own that plays Thunar for
// the plugin module (the build's trovik-thunar.so, or another build of it): it loads the module
// through thunarx's provider-plugin interface, as Thunar does, and asks its menu provider for the
// items' menu of N selected files (file infos whose GFiles are local paths, as Thunar's are),
// then activates "Copy Path". What it reports, per menu (one line each):
//   menu <ms the provider call took> items=<top items> faults=<minor page faults in the call>
//        cpu=<the main thread's processor time in the call, ms>
//   idle stall=<longest main-loop gap in 3 s with nothing to do, ms>: the machine's own
//   copy <ms the activation took> stall=<longest main-loop gap in the 3 s after it, ms>
//        cpu=<the main thread's processor time in the activation, ms>
// The main loop's gaps come from a 1 ms GLib timeout, as in the stall probe. Run on a display
// with the service reachable on the session bus (scripts/bench-provider.sh).
//   trovik-thunar-provider-bench PLUGIN.so FILES MENUS
#include <dlfcn.h>
#include <gtk/gtk.h>
#include <sys/resource.h>
#include <time.h>
extern "C" {
#include <thunarx/thunarx.h>
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// --- A file info as Thunar's: its location is a GFile ---

struct BenchFile {
  GObject parent;
  GFile* location;
};
struct BenchFileClass {
  GObjectClass parent;
};

GFile* benchFileLocation(ThunarxFileInfo* info) {
  // As Thunar's: a reference to the GFile it holds (a checked cast to the class, no interface).
  return static_cast<GFile*>(g_object_ref(reinterpret_cast<BenchFile*>(info)->location));
}

void benchFileInfoInit(gpointer iface, gpointer) {
  static_cast<ThunarxFileInfoIface*>(iface)->get_location = benchFileLocation;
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
    static const GInterfaceInfo fileInfo = {benchFileInfoInit, nullptr, nullptr};
    g_type_add_interface_static(type, THUNARX_TYPE_FILE_INFO, &fileInfo);
  }
  return type;
}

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
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    std::fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
    return 1;
  }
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
    long faults = minorFaults();
    double cpu = threadCpuMs();
    gint64 begin = g_get_monotonic_time();
    GList* items = thunarx_menu_provider_get_file_menu_items(THUNARX_MENU_PROVIDER(provider),
                                                             window, selection);
    double ms = (g_get_monotonic_time() - begin) / 1000.0;
    std::printf("menu %.3f items=%u faults=%ld cpu=%.3f\n", ms, g_list_length(items),
                minorFaults() - faults, threadCpuMs() - cpu);
    std::fflush(stdout);
    // The main loop's own gaps on this machine, with nothing asked of it: the control for the
    // copy's.
    std::printf("idle stall=%.3f\n", runLoop(3000));
    if (items) {
      cpu = threadCpuMs();
      begin = g_get_monotonic_time();
      thunarx_menu_item_activate(THUNARX_MENU_ITEM(items->data));  // Copy Path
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
