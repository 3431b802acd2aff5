#include "host/cli/WaylandSession.h"

#include <wayland-client.h>

#include <cstdlib>
#include <cstring>

namespace {

// The globals that tell a compositor which leaves Wayland clients' clipboard to data-control
// clipboard managers.
bool leavesTheClipboardToManagers(const char* interface) {
  return std::strcmp(interface, "zwlr_data_control_manager_v1") == 0 ||
         std::strcmp(interface, "ext_data_control_manager_v1") == 0;
}

void global(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
  if (leavesTheClipboardToManagers(interface)) *static_cast<bool*>(data) = true;
}

void globalRemove(void*, wl_registry*, uint32_t) {}

}  // namespace

std::optional<std::string> waylandMissesXCopies() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (!name || !*name) return std::nullopt;
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return std::nullopt;  // no compositor answers: X clients are all there is
  bool managers = false;
  wl_registry* registry = wl_display_get_registry(display);
  static const wl_registry_listener listener = {global, globalRemove};
  wl_registry_add_listener(registry, &listener, &managers);
  const bool answered = wl_display_roundtrip(display) >= 0;
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  if (!answered || !managers) return std::nullopt;
  return "the copy is on the X CLIPBOARD only: this Wayland compositor hands it to Wayland "
         "clients once an X window has the keyboard";
}
