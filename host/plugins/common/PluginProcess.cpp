/*
 * Process-wide services for a plugin living inside a file manager. The module finds its own file
 * through the address of one of its functions, both to pin itself in memory and to look for the
 * settings program beside it. Starting that program and reporting changes of the settings file run
 * inside guardedVoid, so exceptions stop before they reach GLib's C code.
 */
#include "host/plugins/common/PluginProcess.h"

#include "host/plugins/common/HostSettings.h"

#include <dlfcn.h>
#include <stdlib.h>

namespace trovik_plugin {

Client& processClient() {
  static Client* one = new Client();  // never deleted: see the header
  return *one;
}

void keepModuleLoaded() {
  Dl_info info{};
  // Opening the module again by its own file name with RTLD_NODELETE keeps it mapped even after
  // the file manager closes its handle. The new handle is not needed and is dropped.
  if (dladdr(reinterpret_cast<void*>(&keepModuleLoaded), &info) && info.dli_fname)
    dlopen(info.dli_fname, RTLD_NOW | RTLD_NODELETE);
}

GType registerProviderType(GTypeModule* module, const char* name,
                           std::initializer_list<ProviderInterface> interfaces) {
  return registerProviderType<GTypeModule>(module, g_type_module_register_type,
                                           g_type_module_add_interface, name, interfaces);
}

std::string settingsProgram() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&settingsProgram), &info) && info.dli_fname) {
    // Links are resolved first, so the program is sought beside the real file: a link /x/p.so to
    // /build/p.so gives /build/trovik-settings. The result comes from malloc, hence free rather
    // than g_free.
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

void openSettings() noexcept {
  guardedVoid("cannot open the settings", [] {
    std::string program = settingsProgram();
    // The argument points into the string, which must live until the spawn returns. With the
    // default flags the program is taken as a path, not searched for in PATH, and GLib reaps the
    // child itself.
    gchar* argv[] = {program.data(), nullptr};
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                       &error)) {
      g_warning("Trovik: cannot open the settings: %s", error ? error->message : "");
      if (error) g_error_free(error);
    }
  });
}

GFileMonitor* watchSettingsFile(void (*changed)(gpointer data), gpointer data) {
  struct Watch {
    void (*changed)(gpointer);
    gpointer data;
  };
  GFile* file = g_file_new_for_path(trovik_settings::settingsPath().c_str());
  GFileMonitor* monitor = g_file_monitor_file(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
  g_object_unref(file);
  if (!monitor) return nullptr;
  // The signal connection owns the Watch and deletes it when the handler goes away, at the latest
  // with the monitor. The caller holds the monitor's reference, and dropping it ends the watch.
  g_signal_connect_data(
      monitor, "changed",
      G_CALLBACK(+[](GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer watch) {
        guardedVoid("no shortcuts", [watch] {
          auto& w = *static_cast<Watch*>(watch);
          w.changed(w.data);
        });
      }),
      new Watch{changed, data},
      +[](gpointer watch, GClosure*) { delete static_cast<Watch*>(watch); }, GConnectFlags(0));
  return monitor;
}

}  // namespace trovik_plugin
