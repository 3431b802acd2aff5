#include "host/plugins/gtk3/Gtk3Context.h"

#include <cstring>

#include "host/plugins/gdk/GdkModifiers.h"

namespace trovik_plugin {

namespace {

Rect rectOf(const GdkRectangle& r) {
  return {double(r.x), double(r.y), double(r.width), double(r.height)};
}

}  // namespace

Context gtk3Context(GtkWidget* window) {
  Context context;
  GdkDisplay* display = window ? gtk_widget_get_display(window) : gdk_display_get_default();
  if (!display) return context;
  const char* type = G_OBJECT_TYPE_NAME(display);
  bool wayland = std::strstr(type, "Wayland") != nullptr;
  context.display = wayland ? "wayland" : "x11";
  // The keys of the event being handled (the click or key that chose the item), else the
  // keyboard's state now (an action that comes from no event).
  GdkModifierType state;
  if (gtk_get_current_event_state(&state))
    context.modifiers = gdkModifierFlags(state);
  else
    context.modifiers =
        gdkModifierFlags(gdk_keymap_get_modifier_state(gdk_keymap_get_for_display(display)));

  GdkWindow* surface = window ? gtk_widget_get_window(window) : nullptr;
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  GdkMonitor* monitor = nullptr;
  if (wayland) {
    // Only the window's own coordinates are known there: the panel goes over the window.
    if (surface && pointer) {
      double x = 0, y = 0;
      gdk_window_get_device_position_double(surface, pointer, &x, &y, nullptr);
      context.pointer = {x, y};
      context.window =
          Rect{0, 0, double(gdk_window_get_width(surface)), double(gdk_window_get_height(surface))};
    }
    if (surface) monitor = gdk_display_get_monitor_at_window(display, surface);
  } else if (pointer) {
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    context.pointer = {double(x), double(y)};
    monitor = gdk_display_get_monitor_at_point(display, x, y);
  }
  if (monitor) {
    GdkRectangle geometry, workarea;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &workarea);
    context.monitor = rectOf(geometry);
    context.workarea = rectOf(workarea);
    context.scale = gdk_monitor_get_scale_factor(monitor);
  }
  return context;
}

}  // namespace trovik_plugin
