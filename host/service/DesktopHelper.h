// The service's hands on an X11 display: trovik-desktop, a process of its own for each display
// that callers named (their "x11-display", with their authority file), that owns the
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
#include <memory>
#include <mutex>
#include <string>

#include "platform/appkit/backend/remote/RemoteBackend.h"
#include "protocol/DesktopWire.h"

namespace desktop_helper {

// The helper's object on the private connection (org.trovik.Desktop1, in host/protocol).
inline constexpr const char* kObjectPath = trovik_protocol::desktop_wire::kObjectPath;
inline constexpr const char* kInterface = trovik_protocol::desktop_wire::kInterface;
// Descriptor on which the helper finds its end of the socket pair.
inline constexpr int kSocketFd = 3;

}  // namespace desktop_helper

class DesktopHelper {
 public:
  // A helper for the X11 display `display` (empty: none was named), reading the authority file
  // `xauthority` (empty: Xlib's default).
  DesktopHelper(std::string program, std::string display, std::string xauthority)
      : program_(std::move(program)),
        display_(std::move(display)),
        xauthority_(std::move(xauthority)),
        link_(std::make_shared<Link>()) {}
  ~DesktopHelper();
  DesktopHelper(const DesktopHelper&) = delete;
  DesktopHelper& operator=(const DesktopHelper&) = delete;

  // Starts the helper when none serves (the first time, or after it died) and has it open the
  // display. Any thread; one start at a time. False, with why and the interface's reason
  // (kNoDisplay, kHelperFailed), when there is no display to open or the helper cannot start.
  bool ready(std::string& why, const char** reason = nullptr);
  // Whether a helper serves now.
  bool running() const {
    GDBusConnection* open = link_->open();
    if (open) g_object_unref(open);
    return open != nullptr;
  }
  // A sink for action `actionId`'s results: to whichever helper serves when each result is sent
  // (one started again after the last died included); a result with none serving is lost.
  std::shared_ptr<remote_backend::ResultSink> sink(std::uint64_t actionId);
  // Where the helper says the pointer is, as a caller's place, starting it again first when it
  // has died; an empty place when none answers within a second. Any thread.
  remote_backend::CallerPlace place();

  // The connection to the helper, shared with the sinks, which may outlive this object.
  struct Link {
    std::mutex mutex;
    GDBusConnection* connection = nullptr;  // under mutex
    // A reference to the connection while it is open; null otherwise.
    GDBusConnection* open();
  };

 private:
  bool start(std::string& why, const char*& reason);

  std::string program_;
  std::string display_;
  std::string xauthority_;
  std::shared_ptr<Link> link_;
  std::mutex starting_;      // one start at a time
  std::string lastFailure_;  // under starting_: said once
};
