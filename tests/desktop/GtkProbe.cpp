// What a GTK program sees of the display, for the desktop tests:
//   gtk_probe text        prints what gtk_clipboard_wait_for_text gives for the CLIPBOARD, the way
//                         a GTK text widget reads a paste; exits 1 when GTK finds no text there.
//   gtk_probe composited  exits 0 when a compositing manager runs on the screen, 1 otherwise.
//   gtk_probe pixels X,Y...
//                         prints "R G B" for each point of the root window, as the server shows
//                         the screen (one GetImage of the root). Unlike `xwd -root`, which reads
//                         each window of another visual by itself and pastes its own pixels in (so
//                         that under a compositor a window with an alpha channel shows unblended,
//                         its transparent pixels black), this is what the compositor drew.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv) || argc < 2) return 2;
  if (std::strcmp(argv[1], "composited") == 0) {
    return gdk_screen_is_composited(gdk_screen_get_default()) ? 0 : 1;
  }
  if (std::strcmp(argv[1], "pixels") == 0) {
    GdkWindow* root = gdk_get_default_root_window();
    int width = gdk_window_get_width(root), height = gdk_window_get_height(root);
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, width, height);
    if (!shot) return 1;
    const guchar* pixels = gdk_pixbuf_get_pixels(shot);
    int stride = gdk_pixbuf_get_rowstride(shot), channels = gdk_pixbuf_get_n_channels(shot);
    for (int i = 2; i < argc; ++i) {
      int x = -1, y = -1;
      if (std::sscanf(argv[i], "%d,%d", &x, &y) != 2 || x < 0 || y < 0 || x >= width ||
          y >= height) {
        g_object_unref(shot);
        return 2;
      }
      const guchar* p = pixels + y * stride + x * channels;
      std::printf("%d %d %d\n", p[0], p[1], p[2]);
    }
    g_object_unref(shot);
    return 0;
  }
  gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  if (!text) return 1;
  std::fwrite(text, 1, std::strlen(text), stdout);
  g_free(text);
  return 0;
}
