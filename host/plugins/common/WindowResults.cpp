#include "host/plugins/common/WindowResults.h"

#include "host/plugins/common/ResultsSubscription.h"

namespace trovik_plugin {

bool subscribeWindowResults(ResultsWindow window) {
  static ResultsSubscription* subscription = nullptr;
  if (subscription) return true;
  GError* error = nullptr;
  // GIO's shared connection, the client's own: the service sends the results to its name.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_warning("Trovik: no session bus: %s", error ? error->message : "");
    if (error) g_error_free(error);
    return false;
  }
  ResultCallbacks callbacks;
  callbacks.clipboardShared = [set = std::move(window.setClipboard)](
                                  std::uint64_t, std::shared_ptr<const std::string> text) {
    set(std::move(text));
  };
  callbacks.panelShow = std::move(window.showPanel);
  callbacks.panelAlpha = std::move(window.setPanelAlpha);
  callbacks.panelClose = std::move(window.closePanel);
  subscription = new ResultsSubscription(bus, std::move(callbacks));  // for good
  g_object_unref(bus);
  return true;
}

}  // namespace trovik_plugin
