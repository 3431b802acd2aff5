// The service's hands on an X11 display: trovik-desktop, a process of its own that owns the
// CLIPBOARD for the service's copies, shows its panels and says where the pointer is. The service
// keeps no display connection itself (GTK would stay in it, some 10 MB, for as long as it runs);
// it sends the helper each action's results as it sends them to a file manager on Wayland (the
// remote backend's sink, as signals), over a private D-Bus connection on a socket pair. The helper
// outlives the service while it owns the CLIPBOARD, so the copy still pastes once the service has
// left.
#pragma once

#include <gio/gio.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/appkit/backend/remote/RemoteBackend.h"

namespace desktop_helper {

// The helper's object on the private connection: Open() connects it to the display (an error
// says why it cannot), Place() gives the pointer, its screen, the scale and the modifier keys as
// an interface context ("a{sv}"): global coordinates with y pointing down (y = minus the global y),
// which the remote backend turns back into global ones.
inline constexpr const char* kObjectPath = "/org/trovik/Desktop";
inline constexpr const char* kInterface = "org.trovik.Desktop1";
// Descriptor on which the helper finds its end of the socket pair.
inline constexpr int kSocketFd = 3;

}  // namespace desktop_helper

class DesktopHelper {
 public:
  explicit DesktopHelper(std::string program)
      : program_(std::move(program)), link_(std::make_shared<Link>()) {}
  ~DesktopHelper();
  DesktopHelper(const DesktopHelper&) = delete;
  DesktopHelper& operator=(const DesktopHelper&) = delete;

  // Whether a helper serves now. Any thread.
  bool serving() const;
  // Main thread. Starts the helper when none serves (the first time, or after it died) and has it
  // open the display, without waiting: the connection is made and Open() answered while the main
  // loop goes on. Then calls `done` with true, or with false and the reason (no display to open,
  // the helper cannot start); at once when a helper serves. Calls made during a start wait for it.
  void whenReady(std::function<void(bool ok, const std::string& why)> done);
  // Main thread. Calls `done` with where the helper says the pointer is, as a caller's place,
  // starting it again first when it has died; with an empty place when none answers within a
  // second. Never waits: the calls made while an answer is awaited share the next one, and every
  // call is answered in the order made, so the actions waiting on it keep their order.
  void whenPlaced(std::function<void(remote_backend::CallerPlace)> done);
  // A sink for action `actionId`'s results: to whichever helper serves when each result is sent
  // (one started again after the last died included); a result with none serving is lost.
  std::shared_ptr<remote_backend::ResultSink> sink(std::uint64_t actionId);
  // Main thread, as the service leaves: waits until the helper has read every result sent to it
  // (a helper that is stopped or slow reads them when it goes on, in order), at most `timeoutMs`.
  // Only the wait's own callback runs meanwhile.
  void flush(int timeoutMs);

  // The connection to the helper, shared with the sinks, which may outlive this object.
  struct Link {
    mutable std::mutex mutex;
    GDBusConnection* connection = nullptr;  // under mutex
    // A reference to the connection while it is open; null otherwise.
    GDBusConnection* open() const;
  };

 private:
  struct Start;
  struct PlaceCall;
  void start();
  void started(bool ok, const std::string& why);
  void askPlace(int attempt);
  void answerPlace(remote_backend::CallerPlace place);

  std::string program_;
  std::shared_ptr<Link> link_;
  // Main thread only.
  bool starting_ = false;
  std::vector<std::function<void(bool, const std::string&)>> waitingForStart_;
  std::string lastFailure_;  // said once
  bool asking_ = false;      // a Place() call is under way
  std::vector<std::function<void(remote_backend::CallerPlace)>> asked_, nextAsked_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
