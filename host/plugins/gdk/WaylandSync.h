// After the compositor: calls `done` once the compositor has handled every request this client
// sent before (a wl_display.sync), on the queue GDK dispatches, so that whatever the compositor
// answered those requests with (a data source's cancellation) has been dispatched first. For the
// GTK 3 and GTK 4 plugins on Wayland.
#pragma once

#include <wayland-client.h>

#include <functional>

namespace trovik_plugin {

inline void afterCompositor(wl_display* display, std::function<void()> done) {
  static const wl_callback_listener listener = {[](void* data, wl_callback* callback, uint32_t) {
    auto* then = static_cast<std::function<void()>*>(data);
    wl_callback_destroy(callback);
    try {
      (*then)();
    } catch (...) {
    }
    delete then;
  }};
  wl_callback* callback = wl_display_sync(display);
  if (!callback) return;
  wl_callback_add_listener(callback, &listener, new std::function<void()>(std::move(done)));
  wl_display_flush(display);
}

}  // namespace trovik_plugin
