// trovik-extension's D-Bus object: org.trovik.Extension1 at /org/trovik/Extension under the bus
// name org.trovik.Extension (names from the interface's XML). The main loop owns the name, reads
// each call (RequestParsing), keeps each caller's menus (CallerMenus), decides where an action's
// results go (ActionTargets) and hands the extension's work to the request worker; the extension
// is loaded on first use (LoadedExtension); the service leaves when idle (IdleExit).
#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>

#include "host/service/ActionTargets.h"
#include "host/service/CallerMenus.h"
#include "host/service/IdleExit.h"
#include "host/service/LoadedExtension.h"
#include "host/service/RequestWorker.h"

struct ServiceOptions {
  std::string bundlePath;
  std::string desktopProgram;  // trovik-desktop, which applies results on an X11 display
  double idleSeconds = 60;     // leave after this long without a request; 0: never
};

struct MenuRequest;
struct ActionRequest;

class ExtensionService {
 public:
  explicit ExtensionService(ServiceOptions options);
  ~ExtensionService();
  ExtensionService(const ExtensionService&) = delete;
  ExtensionService& operator=(const ExtensionService&) = delete;

  // Serves the bus until the service is idle or told to stop. The exit status.
  int run();

 private:
  struct MenuJob;

  static void onMethodCall(GDBusConnection*, const char* sender, const char* path,
                           const char* interface, const char* method, GVariant* parameters,
                           GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* onGetProperty(GDBusConnection*, const char*, const char*, const char*,
                                 const char* property, GError** error, gpointer);

  void dispatch(const char* method, GVariant* parameters, GDBusMethodInvocation* invocation);
  void getMenu(MenuRequest request, GDBusMethodInvocation* invocation);
  void activate(ActionRequest request, GDBusMethodInvocation* invocation);
  void activateWithSelection(ActionRequest request, GDBusMethodInvocation* invocation);
  void releaseMenu(GVariant* parameters, GDBusMethodInvocation* invocation);

  // Worker side.
  void buildMenu(MenuJob& job);
  // Hands an item's action to the extension, its results going to `target` (placed by the
  // caller's place as given, or the desktop's now); never throws (a failure is logged and told to
  // the caller).
  void deliver(const std::shared_ptr<NSMenuItem>& item, const FIFinderSyncRequest& request,
               const ActionTarget& target, const remote_backend::CallerPlace& place);

  // Main side.
  void finishMenu(std::unique_ptr<MenuJob> job);
  void leave();

  ServiceOptions options_;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  guint objectId_ = 0;
  guint ownerId_ = 0;
  int status_ = 0;
  CallerMenus menus_;
  ActionTargets actions_;
  IdleExit idle_;

  LoadedExtension extension_;  // the worker's own

  RequestWorker worker_;  // last: it goes first, before what its jobs use
};
