// Where each action's results go, decided when the action is accepted: to the caller that asked
// for them ("results": "caller"), as the interface's signals, or to the desktop helper of the X11
// display the caller named (one helper per display, started for the first action on it, with the
// caller's authority file), which also says where the pointer is when the action runs. Each
// action gets its id here; one that cannot be done says why, to tell its caller (ActionFailed).
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/protocol/Context.h"
#include "host/service/DesktopHelper.h"
#include "platform/appkit/backend/remote/RemoteBackend.h"

struct ActionTarget {
  std::uint64_t id = 0;
  std::shared_ptr<remote_backend::ResultSink> sink;   // null when the action cannot be done
  std::shared_ptr<DesktopHelper> desktop;             // the helper applying the results, if any
  std::string caller;                                 // the bus name that asked
  std::optional<std::vector<std::string>> languages;  // the caller's, for its texts
  // Why it cannot be done: the interface's reason (null: it can) and the detail.
  const char* failure = nullptr;
  std::string why;
  std::string display;  // the X11 display it was for
};

class ActionTargets {
 public:
  explicit ActionTargets(std::string desktopProgram) : program_(std::move(desktopProgram)) {}

  void setConnection(GDBusConnection* connection) { connection_ = connection; }

  // Calls `proceed` with a new action of `caller`'s with its context: its results to the caller
  // when it asked for them, else to the desktop helper of the caller's "x11-display" (a caller
  // that names none, of an older revision, gets the display the service was started on, if any),
  // started for the first action that needs it (menus need no desktop: a service started for a
  // menu answers sooner without). At once, unless the helper must start first: then once it
  // serves or has failed, the main loop going on meanwhile (what the call named is held by
  // `proceed` already: a release or a newer menu that comes meanwhile takes nothing from it). A
  // target that cannot be done carries its failure. Main loop only.
  void withAction(const std::string& caller, const trovik_protocol::RequestContext& context,
                  std::function<void(ActionTarget)> proceed);

  // Calls `job` with the place the action's results are placed by: the caller's as it gave it (at
  // once), or the desktop's as its helper says when the action comes, awaited on the main loop,
  // so that a helper that is stopped or slow holds up neither the main loop nor the worker's other
  // requests. The actions keep their order. Main loop only.
  void whenPlaced(const ActionTarget& target, const remote_backend::CallerPlace& given,
                  std::function<void(remote_backend::CallerPlace)> job);

  // As the service leaves: waits until each helper has read every result sent to it, at most
  // `timeoutMs` in all. Main loop only.
  void flush(int timeoutMs);

  // Tells the action's caller that it could not be done, for `reason`, in its language (the
  // detail goes to the log). Any thread.
  void failed(const ActionTarget& target, const char* reason);
  void failed(const ActionTarget& target) { failed(target, target.failure); }

 private:
  // Displays kept at most: each named display's helper, however many names callers send.
  static constexpr std::size_t kMaxDisplays = 16;

  GDBusConnection* connection_ = nullptr;
  std::string program_;
  std::uint64_t nextActionId_ = 1;
  std::map<std::string, std::shared_ptr<DesktopHelper>> desktops_;  // by display name
};
