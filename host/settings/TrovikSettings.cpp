// Trovik: the containing application, the face of the settings file's writer. One switch,
// "Copy Path uses shell-quoted paths", read from the settings file when the window opens, again
// whenever the file changes, and written through the writer when it is turned; a write that fails
// shows the writer's error (domain, code, message) and the switch goes back to what the file
// holds. Below it, what each style copies.
//
// `trovik-settings --user-home DIR` takes DIR for the home directory the user database gives (as
// trovik-host does), so that a try leaves the real settings alone.
#include <gtk/gtk.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "host/settings/SettingsWindow.h"
#include "platform/foundation/UserDatabase.h"

namespace {

// The bundle beside the program in the build tree, else where the package installs it.
std::string bundlePath() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string folder(self, static_cast<std::size_t>(n));
    folder.erase(folder.rfind('/'));
    std::string beside = folder + "/Trovik.appex";
    if (g_file_test(beside.c_str(), G_FILE_TEST_IS_DIR)) return beside;
  }
  return TROVIK_INSTALLED_BUNDLE;
}

void activate(GtkApplication* application, gpointer) {
  if (GList* open = gtk_application_get_windows(application)) {
    gtk_window_present(GTK_WINDOW(open->data));
    return;
  }
  gtk_widget_show_all(newSettingsWindow(application, bundlePath()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--user-home") == 0) {
    posix::UserDatabase::useEntryWithHome(std::string(argv[2]));
    argv[2] = argv[0];
    argv += 2;
    argc -= 2;
  }
  GtkApplication* application =
      gtk_application_new("app.trovik.Settings", G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(application, "activate", G_CALLBACK(activate), nullptr);
  int status = g_application_run(G_APPLICATION(application), argc, argv);
  g_object_unref(application);
  return status;
}
