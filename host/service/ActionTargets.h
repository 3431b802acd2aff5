// Where each action's results go, decided when the action is accepted: to the caller that asked
// for them ("results": "caller"), as the interface's signals, or to the desktop helper (which also
// says where the pointer is when the action runs). Each action gets its id here.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <memory>
#include <string>

#include "host/service/DesktopHelper.h"
#include "platform/appkit/backend/remote/RemoteBackend.h"

struct ActionTarget {
  std::uint64_t id = 0;
  std::shared_ptr<remote_backend::ResultSink> sink;
  bool desktop = false;
  std::string caller;  // the bus name that asked, told when the action fails
};

class ActionTargets {
 public:
  explicit ActionTargets(std::string desktopProgram) : desktop_(std::move(desktopProgram)) {}

  void setConnection(GDBusConnection* connection) { connection_ = connection; }

  // A new action of `caller`'s: its results to the caller when it asked for them (`toCaller`),
  // else to the desktop helper, started for the first action that needs it (menus need no
  // desktop: a service started for a menu answers sooner without). Main loop only. Throws
  // RequestError (Unavailable) saying why the desktop cannot be had.
  ActionTarget newAction(bool toCaller, const std::string& caller);

  // The place the action's results are placed by: the caller's as it gave it, the desktop's as
  // the helper says now. Any thread.
  remote_backend::CallerPlace placeFor(const ActionTarget& target,
                                       const remote_backend::CallerPlace& given);

  // Tells the action's caller that it could not be done. Any thread.
  void failed(const ActionTarget& target, const char* reason, const std::string& message);

 private:
  GDBusConnection* connection_ = nullptr;
  std::uint64_t nextActionId_ = 1;
  DesktopHelper desktop_;
};
