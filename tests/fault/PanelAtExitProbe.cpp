// A process of the gtk3-x11 backend that leaves while a panel still shows: it shows one (a
// rendered picture, as the desktop helper gets them), closes it, shows another and returns from
// main. Whatever the backend
// keeps for its windows must still be whole while the process ends: exit status 0, and no
// AddressSanitizer report, however the statics of its files are destroyed.
#include <cairo.h>

#include <cstdio>
#include <string>

#include "platform/appkit/backend/gtk3-x11/Gtk3X11Backend.h"

int main() {
  std::string why;
  if (!gtk3_x11_backend::install(why)) {
    std::fprintf(stderr, "no display: %s\n", why.c_str());
    return 2;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 20);
  std::string png;
  cairo_surface_write_to_png_stream(
      surface,
      [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &png);
  cairo_surface_destroy(surface);
  // A panel that has gone leaves its window for the next, which takes it: the backend's store of
  // idle windows has held one.
  const NSRect frame = NSMakeRect(100, 100, 40, 20);
  if (!gtk3_x11_backend::showPanel(1, png, frame, 1, 1)) return 3;
  gtk3_x11_backend::closePanel(1);
  if (!gtk3_x11_backend::showPanel(2, png, frame, 1, 1)) return 3;
  return 0;
}
