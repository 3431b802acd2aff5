// trovik-extension: the Trovik extension in a process of its own, serving file-manager plugins on
// the session bus. D-Bus starts it on the first call; it leaves after an idle time. On an X11
// display its copies go on the CLIPBOARD and its panel shows beside the pointer through
// trovik-desktop, a helper it starts for the first action; without a display it still answers
// menus, and actions say why they cannot run.
#include <gio/gio.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "host/service/ExtensionService.h"
#include "platform/dispatch/glib/GLibRunLoop.h"
#include "platform/foundation/UserDatabase.h"

namespace {

std::filesystem::path programFolder() {
  std::error_code error;
  auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path(".") : self.parent_path();
}

// In the build tree the bundle lies beside the program; installed, where it was installed.
std::string defaultBundle(const std::filesystem::path& folder) {
  std::error_code error;
  if (std::filesystem::exists(folder / "Trovik.appex", error)) {
    return (folder / "Trovik.appex").string();
  }
  return TROVIK_INSTALLED_BUNDLE;
}

// The service reads local files only, which GIO's local file system
// serves. GIO's default, the desktop's virtual file system (gvfs), would with the first copy
// connect to its daemon on the session bus (D-Bus starting the daemon and its helpers if they do
// not run) and ask it for its mounts, waiting for the answer. The variable that chooses the local
// one is set only while GIO makes its default, before any other thread runs, so the programs the
// service starts (the desktop helper) get the environment the
// service was given. A GIO_USE_VFS of the caller's own is left to choose.
void useLocalFileSystem() {
  if (g_getenv("GIO_USE_VFS")) return;
  g_setenv("GIO_USE_VFS", "local", TRUE);
  (void)g_vfs_get_default();
  g_unsetenv("GIO_USE_VFS");
}

}  // namespace

int main(int argc, char** argv) {
  useLocalFileSystem();
  const std::filesystem::path folder = programFolder();
  ServiceOptions options;
  options.bundlePath = defaultBundle(folder);
  options.desktopProgram = (folder / "trovik-desktop").string();
  CLI::App app("Trovik's extension service on the session bus", "trovik-extension");
  app.add_option("--bundle", options.bundlePath, "the extension bundle to load")
      ->capture_default_str();
  app.add_option("--desktop-program", options.desktopProgram,
                 "the desktop helper to start for actions on X11 (a test's wrapper around it)")
      ->capture_default_str();
  app.add_option("--idle-exit", options.idleSeconds,
                 "seconds without a request after which the service leaves (0: never)")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  std::string userHome;
  app.add_option("--user-home", userHome,
                 "the home directory that the user database gives for this user (where the "
                 "settings are read), so that a run can keep away from the real home");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return app.exit(error);
  }
  if (!userHome.empty()) posix::UserDatabase::useEntryWithHome(userHome);
  // The main queue runs on the GLib main context.
  attachMainQueueToGLib();
  ExtensionService service(std::move(options));
  int status = service.run();
  std::fflush(stderr);
  // Leave without taking apart what the extension and a large selection built up.
  std::_Exit(status);
}
