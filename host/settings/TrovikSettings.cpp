// Trovik: the containing application, the face of the settings file's writer. One switch,
// "Copy Path uses shell-quoted paths", read from the settings file when the window opens and
// written through the writer when it is turned; a write that fails shows the writer's error
// (domain, code, message) and the switch goes back to what the file holds.
#include <gtk/gtk.h>

#include <string>

#include "platform/foundation/NSError.h"
#include "prefs/CopyPreferences.h"

namespace {

struct Window {
  GtkWidget* toggle;
  GtkWidget* message;
  bool settingFromFile = false;
};

void showFileState(Window& window) {
  window.settingFromFile = true;
  gtk_switch_set_active(GTK_SWITCH(window.toggle), CopyPreferences::defaultCopyIsShell());
  window.settingFromFile = false;
}

gboolean onStateSet(GtkSwitch*, gboolean state, gpointer data) {
  auto& window = *static_cast<Window*>(data);
  if (window.settingFromFile) return FALSE;
  try {
    CopyPreferences::setDefaultCopyIsShell(state);
    gtk_label_set_text(GTK_LABEL(window.message), "");
  } catch (const NSError& error) {
    std::string text = error.domain() + " " + std::to_string(error.code()) + ": " +
                       settingsWriteFailureText(error);
    gtk_label_set_text(GTK_LABEL(window.message), text.c_str());
    showFileState(window);
    return TRUE;  // the switch stays as the file says
  } catch (const std::exception& error) {
    gtk_label_set_text(GTK_LABEL(window.message), error.what());
    showFileState(window);
    return TRUE;
  }
  return FALSE;
}

void activate(GtkApplication* application, gpointer data) {
  auto& window = *static_cast<Window*>(data);
  if (GList* open = gtk_application_get_windows(application)) {
    gtk_window_present(GTK_WINDOW(open->data));
    return;
  }
  GtkWidget* top = gtk_application_window_new(application);
  gtk_window_set_title(GTK_WINDOW(top), "Trovik");
  gtk_window_set_default_size(GTK_WINDOW(top), 420, -1);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_container_set_border_width(GTK_CONTAINER(box), 18);
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  GtkWidget* label = gtk_label_new("Copy Path uses shell-quoted paths");
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  window.toggle = gtk_switch_new();
  gtk_widget_set_valign(window.toggle, GTK_ALIGN_CENTER);
  gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
  gtk_box_pack_end(GTK_BOX(row), window.toggle, FALSE, FALSE, 0);
  window.message = gtk_label_new("");
  gtk_label_set_xalign(GTK_LABEL(window.message), 0);
  gtk_label_set_line_wrap(GTK_LABEL(window.message), TRUE);
  gtk_label_set_selectable(GTK_LABEL(window.message), TRUE);
  gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), window.message, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(top), box);
  showFileState(window);
  g_signal_connect(window.toggle, "state-set", G_CALLBACK(onStateSet), &window);
  gtk_widget_show_all(top);
}

}  // namespace

int main(int argc, char** argv) {
  Window window{};
  GtkApplication* application =
      gtk_application_new("app.trovik.Settings", G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(application, "activate", G_CALLBACK(activate), &window);
  int status = g_application_run(G_APPLICATION(application), argc, argv);
  g_object_unref(application);
  return status;
}
