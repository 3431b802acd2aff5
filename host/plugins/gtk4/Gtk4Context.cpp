/*
 * Collects what GTK 4 can tell about the display, pointer, keys, window and monitor into a
 * Context. It goes from the display to the surface to the monitor and returns what it has as soon
 * as one is lacking, so callers may get a partly filled context.
 */
#include "host/plugins/gtk4/Gtk4Context.h"

#include <cstring>

#include "host/plugins/gdk/GdkModifiers.h"

namespace trovik_plugin {

GtkWindow* activeApplicationWindow() {
  GApplication* application = g_application_get_default();
  return GTK_IS_APPLICATION(application)
             ? gtk_application_get_active_window(GTK_APPLICATION(application))
             : nullptr;
}

Context gtk4Context(GtkWindow* window) {
  Context context;
  GdkDisplay* display =
      window ? gtk_widget_get_display(GTK_WIDGET(window)) : gdk_display_get_default();
  if (!display) return context;
  // Read from the type's name, such as GdkWaylandDisplay, which needs no Wayland header; other
  // displays count as x11.
  bool wayland = std::strstr(G_OBJECT_TYPE_NAME(display), "Wayland") != nullptr;
  context.display = wayland ? "wayland" : "x11";
  GdkSurface* surface = window ? gtk_native_get_surface(GTK_NATIVE(window)) : nullptr;
  if (!surface) return context;
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer) {
    double x = 0, y = 0;
    GdkModifierType state{};
    // The query stands before the `wayland` test because it also fills `state`, which X11 needs
    // for the modifiers.
    if (gdk_surface_get_device_position(surface, pointer, &x, &y, &state) && wayland)
      context.pointer = {x, y};
    context.modifiers = gdkModifierFlags(state);
  }
  if (wayland)
    context.window =
        Rect{0, 0, double(gdk_surface_get_width(surface)), double(gdk_surface_get_height(surface))};
  if (GdkMonitor* monitor = gdk_display_get_monitor_at_surface(display, surface)) {
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);
    context.monitor = Rect{double(geometry.x), double(geometry.y), double(geometry.width),
                           double(geometry.height)};
    context.scale = gdk_monitor_get_scale_factor(monitor);
  }
  return context;
}

}  // namespace trovik_plugin
