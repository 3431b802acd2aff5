// A GTK program pasting text: prints what gtk_clipboard_wait_for_text gives for the CLIPBOARD, the
// way a GTK text widget reads a paste. Exits 1 when GTK finds no text there.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) return 2;
  gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  if (!text) return 1;
  std::fwrite(text, 1, std::strlen(text), stdout);
  g_free(text);
  return 0;
}
