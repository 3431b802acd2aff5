// What the provider benchmarks share (one program per file manager, each playing the file manager
// for its plugin module): file infos whose location is a local path's GFile, the main loop's
// longest gap, the main thread's processor time and page faults, and the measured menus and
// copies. Each prints, per menu (one line each):
//   menu <ms the provider call took> items=<top items> faults=<minor page faults in the call>
//        cpu=<the main thread's processor time in the call, ms>
//   idle stall=<longest main-loop gap in 3 s with nothing to do, ms>: the machine's own
//   copy <ms the activation took> stall=<longest main-loop gap in the 3 s after it, ms>
//        cpu=<the main thread's processor time in the activation, ms>
// The main loop's gaps come from a 1 ms GLib timeout, as in the stall probe.
#pragma once

#include <dlfcn.h>
#include <gio/gio.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace provider_bench {

// The arguments (PLUGIN.so FILES MENUS), and the plugin module loaded as file managers load
// theirs; nullptr, with the reason printed, when either is wrong.
inline void* loadPlugin(int argc, char** argv, int& files, int& menus) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s PLUGIN.so FILES MENUS\n", argv[0]);
    return nullptr;
  }
  files = std::atoi(argv[2]);
  menus = std::atoi(argv[3]);
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) std::fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
  return library;
}

// --- A file info as a file manager's: its location is a GFile ---

struct BenchFile {
  GObject parent;
  GFile* location;
};
struct BenchFileClass {
  GObjectClass parent;
};

// The class of file infos implementing the file manager's file-info interface (`Iface`, of type
// `ifaceType`): its get_location gives a reference to the GFile the file info holds, as the file
// managers' do.
template <class Iface, class Info>
GType benchFileType(GType ifaceType) {
  static GType type = 0;
  if (!type) {
    GTypeInfo info{};
    info.class_size = sizeof(BenchFileClass);
    info.class_init = [](gpointer klass, gpointer) {
      G_OBJECT_CLASS(klass)->finalize = [](GObject* object) {
        g_object_unref(reinterpret_cast<BenchFile*>(object)->location);
        G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->finalize(object);
      };
    };
    info.instance_size = sizeof(BenchFile);
    type = g_type_register_static(G_TYPE_OBJECT, "TrovikBenchFile", &info, GTypeFlags(0));
    static const GInterfaceInfo fileInfo = {
        [](gpointer iface, gpointer) {
          static_cast<Iface*>(iface)->get_location = [](Info* file) {
            return static_cast<GFile*>(g_object_ref(reinterpret_cast<BenchFile*>(file)->location));
          };
        },
        nullptr, nullptr};
    g_type_add_interface_static(type, ifaceType, &fileInfo);
  }
  return type;
}

// `files` file infos of `type`, in order, for the local paths "/tmp/trovik-bench/file NNNNNN.txt".
inline GList* benchSelection(GType type, int files) {
  GList* selection = nullptr;
  for (int i = files - 1; i >= 0; --i) {
    char path[64];
    std::snprintf(path, sizeof path, "/tmp/trovik-bench/file %06d.txt", i);
    auto* file = reinterpret_cast<BenchFile*>(g_object_new(type, nullptr));
    file->location = g_file_new_for_path(path);
    selection = g_list_prepend(selection, file);
  }
  return selection;
}

// --- The module a plugin registers its types in, as Nemo's, Caja's and Nautilus's: it stays
// loaded ---

struct BenchModule {
  GTypeModule parent;
};
struct BenchModuleClass {
  GTypeModuleClass parent;
};

inline GType benchModuleType() {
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

// The plugin's menu provider, made as Nemo, Caja and Nautilus make it: the module's
// PREFIX_module_initialize with a module that stays, then the first of PREFIX_module_list_types
// that implements `providerType`. nullptr when there is none.
inline GObject* moduleProvider(void* library, const char* prefix, GType providerType) {
  auto initialize = reinterpret_cast<void (*)(GTypeModule*)>(
      dlsym(library, (std::string(prefix) + "_module_initialize").c_str()));
  auto listTypes = reinterpret_cast<void (*)(const GType**, int*)>(
      dlsym(library, (std::string(prefix) + "_module_list_types").c_str()));
  if (!initialize || !listTypes) return nullptr;
  auto* module = G_TYPE_MODULE(g_object_new(benchModuleType(), nullptr));
  g_type_module_use(module);
  initialize(module);
  const GType* types = nullptr;
  int count = 0;
  listTypes(&types, &count);
  for (int i = 0; i < count; ++i) {
    if (g_type_is_a(types[i], providerType)) return G_OBJECT(g_object_new(types[i], nullptr));
  }
  return nullptr;
}

// --- The main loop's longest gap, the main thread's costs ---

inline gint64 lastTick = 0, longestGap = 0;

inline gboolean tick(gpointer) {
  gint64 now = g_get_monotonic_time();
  if (now - lastTick > longestGap) longestGap = now - lastTick;
  lastTick = now;
  return G_SOURCE_CONTINUE;
}

// Runs the main loop for `ms`; the longest gap between ticks meanwhile, in ms.
inline double runLoop(int ms) {
  lastTick = g_get_monotonic_time();
  longestGap = 0;
  gint64 end = lastTick + gint64(ms) * 1000;
  while (g_get_monotonic_time() < end) g_main_context_iteration(nullptr, FALSE), g_usleep(100);
  return longestGap / 1000.0;
}

inline double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

inline long minorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Starts the ticks and lets the loop run for 2 s: the window mapped, and the service started by
// the plugin's warm-up.
inline void settle() {
  g_timeout_add_full(G_PRIORITY_HIGH, 1, tick, nullptr, nullptr);
  runLoop(2000);
}

// `menus` menus of `selection`: each asks `ask(list)` for the items (a new list each time, as the
// file manager's selection changes in between; the same files), then lets the loop run with
// nothing to do, then activates the first item ("Copy Path") with `activate(item)`, printing the
// lines above.
template <class Ask, class Activate>
void measureMenus(GList* selection, int menus, Ask ask, Activate activate) {
  for (int m = 0; m < menus; ++m) {
    GList* asked = g_list_copy(selection);
    long faults = minorFaults();
    double cpu = threadCpuMs();
    gint64 begin = g_get_monotonic_time();
    GList* items = ask(asked);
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
      activate(items->data);
      ms = (g_get_monotonic_time() - begin) / 1000.0;
      cpu = threadCpuMs() - cpu;
      double stall = std::max(ms, runLoop(3000));
      std::printf("copy %.3f stall=%.3f cpu=%.3f\n", ms, stall, cpu);
      std::fflush(stdout);
    }
    g_list_free_full(items, g_object_unref);
    runLoop(500);
  }
}

}  // namespace provider_bench
