// trovik-extension's D-Bus object: org.trovik.Extension1 at /org/trovik/Extension under the bus
// name org.trovik.Extension. The main loop checks each request, keeps each caller's menus with
// the selection they were built for, and hands the extension's work to the request worker; the
// extension is loaded on first use, and again on the next request while it cannot be.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/core/ExtensionHost.h"
#include "host/service/DesktopHelper.h"
#include "host/service/RequestError.h"
#include "host/service/RequestWorker.h"
#include "platform/appkit/NSWindow.h"
#include "platform/appkit/backend/remote/RemoteBackend.h"

struct ServiceOptions {
  std::string bundlePath;
  std::string desktopProgram;  // trovik-desktop, which applies results on an X11 display
  double idleSeconds = 60;     // leave after this long without a request; 0: never
};

class ExtensionService {
 public:
  explicit ExtensionService(ServiceOptions options);
  ~ExtensionService();
  ExtensionService(const ExtensionService&) = delete;
  ExtensionService& operator=(const ExtensionService&) = delete;

  // Serves the bus until the service is idle or told to stop. The exit status.
  int run();

 private:
  struct StoredMenu {
    std::uint64_t id = 0;
    long kind = 0;
    std::shared_ptr<const FIFinderSyncRequest> request;
    std::vector<std::shared_ptr<NSMenuItem>> items;  // by id - 1
    bool deferred = false;  // made for a selection to come: activated only with one
  };
  struct Caller {
    guint watch = 0;
    std::vector<StoredMenu> menus;  // at most one of each kind
  };
  struct MenuJob;
  // Where an action's results go: to the invocation's caller, or to the desktop helper (which
  // also says where the pointer is when the action runs).
  struct ActionTarget {
    std::uint64_t id = 0;
    std::shared_ptr<remote_backend::ResultSink> sink;
    bool desktop = false;
  };

  static void onMethodCall(GDBusConnection*, const char* sender, const char* path,
                           const char* interface, const char* method, GVariant* parameters,
                           GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* onGetProperty(GDBusConnection*, const char*, const char*, const char*,
                                 const char* property, GError** error, gpointer);

  void dispatch(const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation);
  enum class SelectionIn { kList, kFd, kNone };
  void getMenu(GVariant* parameters, GDBusMethodInvocation* invocation, SelectionIn selection);
  void activate(GVariant* parameters, GDBusMethodInvocation* invocation);
  void activateWithSelection(GVariant* parameters, GDBusMethodInvocation* invocation, bool fromFd);
  // The menu `menuId` of the invocation's caller and its item `itemId`, which must have an action.
  // Throws RequestError.
  std::pair<const StoredMenu*, std::shared_ptr<NSMenuItem>> menuItem(
      GDBusMethodInvocation* invocation, guint64 menuId, guint32 itemId) const;
  void releaseMenu(GVariant* parameters, GDBusMethodInvocation* invocation);

  // Worker side.
  void buildMenu(MenuJob& job);
  // Hands an item's action to the extension, its results going to `target` (the caller's place
  // as given, the desktop's as the helper says now); never throws (a failure is logged).
  void deliver(const std::shared_ptr<NSMenuItem>& item, const FIFinderSyncRequest& request,
               const ActionTarget& target, remote_backend::CallerPlace place);
  const ExtensionHost& extensionHost();

  // Main side.
  // A new action's id and where its results go: to the invocation's caller when it asked for them
  // (`toCaller`), else to the desktop helper, started for the first action that needs it (menus
  // need no desktop: a service started for a menu answers sooner without).
  ActionTarget newAction(bool toCaller, GDBusMethodInvocation* invocation);
  // Calls `proceed` with newAction's target: at once, unless the desktop helper must start first
  // (the main loop going on meanwhile), then once it serves; or `failed` with Unavailable saying
  // why the desktop cannot be had.
  void withAction(bool toCaller, GDBusMethodInvocation* invocation,
                  std::function<void(ActionTarget)> proceed,
                  std::function<void(const RequestError&)> failed);
  // Runs `job` with the pointer's place from the desktop helper, on the main loop, without waiting.
  void postPlaced(std::function<void(remote_backend::CallerPlace)> job);

  void finishMenu(std::unique_ptr<MenuJob> job);
  void keepMenu(const std::string& caller, StoredMenu menu);
  void forgetCaller(const std::string& caller);
  void requestDone();
  bool panelShowing();
  void checkIdle();
  void leave();

  ServiceOptions options_;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  guint objectId_ = 0;
  guint ownerId_ = 0;
  int status_ = 0;
  std::map<std::string, Caller> callers_;
  std::uint64_t nextMenuId_ = 1;
  std::uint64_t nextActionId_ = 1;
  std::size_t outstanding_ = 0;  // requests queued for the worker and not yet finished
  gint64 lastActivity_ = 0;
  bool trimmed_ = false;  // the heap was trimmed since the last activity
  std::vector<std::weak_ptr<NSWindow>> windows_;
  DesktopHelper desktop_;

  // The worker's own.
  std::unique_ptr<ExtensionHost> host_;
  std::string lastLoadFailure_;

  RequestWorker worker_;  // last: it goes first, before what its jobs use
};
