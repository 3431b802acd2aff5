// Trovik: the containing application, the face of the settings file's writer. With no option it
// opens the settings window: one switch, "Copy Path uses shell-quoted paths", read from the
// settings file when the window opens, again whenever the file changes, and written through the
// writer when it is turned. With --get or --set-default it reads or writes the same setting on
// the command line, with no display: the installed system's way to set the style from a shell.
//
// `--user-home DIR` takes DIR for the home directory the user database gives (as trovik-host
// does), so that a try leaves the real settings alone.
//
// Exit status: 0; 1 when the writer threw (its domain, code and message on standard error);
// 2 for a usage error.
#include <gtk/gtk.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "host/settings/SettingsWindow.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/UserDatabase.h"
#include "prefs/CopyPreferences.h"

namespace {

const char* const usage =
    "usage: trovik-settings [--user-home DIR] [--get | --set-default paths|shell] [GTK-OPTION...]\n"
    "\n"
    "Chooses the style of Trovik's Copy Path: paths (one per line) or shell (quoted for a\n"
    "POSIX shell, joined by spaces). With no option it opens the settings window.\n"
    "\n"
    "  --get                        print the settings file's path and the default style\n"
    "  --set-default paths|shell    make that style Copy Path's, then print as --get does\n"
    "  --user-home DIR              take DIR for the home directory (a try that leaves the\n"
    "                               real settings alone)\n"
    "  -h, --help                   print this help\n"
    "\n"
    "Other options go to GTK, such as --display=DISPLAY (window only).\n"
    "Exit status: 0; 1 when the settings file could not be written (the error's domain, code and\n"
    "message on standard error); 2 for a usage error.\n";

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

int usageError(const std::string& message) {
  std::fprintf(stderr, "trovik-settings: %s\n%s", message.c_str(), usage);
  return 2;
}

void printSettings() {
  std::printf("file: %s\ndefault: %s\n", std::string(CopyPreferences::fileURL().path()).c_str(),
              CopyPreferences::defaultCopyIsShell() ? "shell" : "paths");
}

// --set-default: the writer, then what the file holds now.
int setDefault(bool shell) {
  const char* style = shell ? "shell" : "paths";
  try {
    CopyPreferences::setDefaultCopyIsShell(shell);
  } catch (const NSError& error) {
    // The code, then the cause in the user's words.
    NSBundle bundle(bundlePath());
    std::fprintf(stderr, "trovik-settings: the default style could not be set to %s: %s %ld: %s\n",
                 style, error.domain().c_str(), error.code(),
                 settingsWriteFailureText(error, bundle).c_str());
    return 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "trovik-settings: the default style could not be set to %s: %s\n", style,
                 error.what());
    return 1;
  }
  printSettings();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Trovik's own options are taken out; what is left goes to GTK and GApplication.
  std::vector<char*> rest{argv[0]};
  enum class Command { window, get, setDefault } command = Command::window;
  std::optional<bool> shell;
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if (word == "-h" || word == "--help") {
      std::fputs(usage, stdout);
      return 0;
    } else if (word == "--user-home") {
      if (i + 1 >= argc) return usageError("--user-home needs a folder");
      posix::UserDatabase::useEntryWithHome(std::string(argv[++i]));
    } else if (word == "--get" || word == "--set-default") {
      if (command != Command::window) return usageError("give one of --get and --set-default");
      command = word == "--get" ? Command::get : Command::setDefault;
      if (command == Command::setDefault) {
        std::string value = i + 1 < argc ? argv[++i] : "";
        if (value != "paths" && value != "shell") {
          return usageError("--set-default takes paths or shell, not \"" + value + "\"");
        }
        shell = value == "shell";
      }
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (command != Command::window && rest.size() > 1) {
    return usageError(std::string("unknown option with --get or --set-default: ") + rest[1]);
  }
  if (command == Command::get) {
    printSettings();
    return 0;
  }
  if (command == Command::setDefault) return setDefault(*shell);

  rest.push_back(nullptr);
  GtkApplication* application =
      gtk_application_new("app.trovik.settings", G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(application, "activate", G_CALLBACK(activate), nullptr);
  int status =
      g_application_run(G_APPLICATION(application), static_cast<int>(rest.size() - 1), rest.data());
  g_object_unref(application);
  return status;
}
