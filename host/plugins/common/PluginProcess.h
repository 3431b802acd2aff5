// What every plugin does the same way once it is loaded into a file manager's process, whatever
// the file manager: the one client of the process, staying loaded, registering the provider type
// with the interfaces the file manager asks for, opening the settings application, and keeping
// C++ exceptions away from the file manager. GLib and GObject only.
#pragma once

#include <gio/gio.h>
#include <glib-object.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "host/plugins/common/Client.h"

namespace trovik_plugin {

// The process's one client, made on first use (on the file manager's main thread) and kept for
// the life of the process: its pending calls point at it.
Client& processClient();

// Keeps the module this code is linked into loaded for good: the client's pending calls, the
// registered types and the subscription point into it.
void keepModuleLoaded();

// One interface of the provider type and the function that fills its vtable.
struct ProviderInterface {
  GType type;
  GInterfaceInitFunc init;
};

// Registers a plain GObject type named `name` through the file manager's module (a GTypeModule,
// or thunarx's provider plugin, which has calls of the same shape) and adds the interfaces to it.
template <class Module>
GType registerProviderType(Module* module,
                           GType (*registerType)(Module*, GType, const gchar*, const GTypeInfo*,
                                                 GTypeFlags),
                           void (*addInterface)(Module*, GType, GType, const GInterfaceInfo*),
                           const char* name, std::initializer_list<ProviderInterface> interfaces) {
  // Both calls copy what they are given.
  const GTypeInfo info = {sizeof(GObjectClass), nullptr, nullptr, nullptr, nullptr, nullptr,
                          sizeof(GObject),      0,       nullptr, nullptr};
  GType type = registerType(module, G_TYPE_OBJECT, name, &info, GTypeFlags(0));
  for (const ProviderInterface& interface : interfaces) {
    const GInterfaceInfo interfaceInfo = {interface.init, nullptr, nullptr};
    addInterface(module, type, interface.type, &interfaceInfo);
  }
  return type;
}

// The same through a GTypeModule (Nautilus, Nemo, Caja).
GType registerProviderType(GTypeModule* module, const char* name,
                           std::initializer_list<ProviderInterface> interfaces);

// Connects `handler` to `signal` of `object` (may be null) once in the object's life: `key` marks
// it as done.
inline void connectOnce(gpointer object, const char* key, const char* signal, GCallback handler) {
  if (!object || g_object_get_data(G_OBJECT(object), key)) return;
  g_object_set_data(G_OBJECT(object), key, GINT_TO_POINTER(1));
  g_signal_connect(object, signal, handler, nullptr);
}

// The settings application: the build's, beside this module in the build tree (the module's
// folder may be bound elsewhere; its file is a link there), or the installed one.
std::string settingsProgram();

// Starts the settings application without waiting for it; a failure is logged.
void openSettings() noexcept;

// Runs `work`; what it throws is logged as `failure` and goes no further (the file manager and
// GLib must never see a C++ exception). Returns `work`'s value, or `fallback`.
template <class Work, class Result = decltype(std::declval<Work>()())>
Result guarded(const char* failure, Work&& work, Result fallback = Result()) noexcept {
  try {
    return work();
  } catch (...) {
    g_warning("Trovik: %s", failure);
    return fallback;
  }
}

template <class Work>
void guardedVoid(const char* failure, Work&& work) noexcept {
  try {
    work();
  } catch (...) {
    g_warning("Trovik: %s", failure);
  }
}

// Calls `changed(data)` on the main context each time the settings file changes, for the life of
// the process (the settings window replaces the file as a whole: every event means read it
// again). Null when the file cannot be watched.
GFileMonitor* watchSettingsFile(void (*changed)(gpointer data), gpointer data);

}  // namespace trovik_plugin
