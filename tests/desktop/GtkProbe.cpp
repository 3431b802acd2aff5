// What a GTK program sees of the display, for the desktop tests:
//   gtk_probe text        prints what gtk_clipboard_wait_for_text gives for the CLIPBOARD, the way
//                         a GTK text widget reads a paste; exits 1 when GTK finds no text there.
//   gtk_probe composited  exits 0 when a compositing manager runs on the screen, 1 otherwise.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv) || argc != 2) return 2;
  if (std::strcmp(argv[1], "composited") == 0) {
    return gdk_screen_is_composited(gdk_screen_get_default()) ? 0 : 1;
  }
  gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  if (!text) return 1;
  std::fwrite(text, 1, std::strlen(text), stdout);
  g_free(text);
  return 0;
}
