// The memory backend: the pasteboard server, the desktop and the window server held inside this
// process, set through the simulated desktop (SimulatedDesktop.h) by the host that plays the
// desktop or by a test.
#pragma once

#include <functional>
#include <mutex>

#include "platform/appkit/backend/Backend.h"
#include "platform/appkit/backend/PasteboardRecord.h"

// The general pasteboard's items and change count, and whether the server can be reached.
class MemoryPasteboardServer : public PasteboardServer {
 public:
  long clearContents() override;
  long changeCount() override;
  bool write(const NSPasteboardType& type, std::shared_ptr<const std::string> bytes) override;
  std::shared_ptr<const std::string> read(const NSPasteboardType& type) override;
  std::vector<NSPasteboardType> types() override;

  // With the server out of reach, writes do not take.
  void setReachable(bool reachable);
  bool reachable();
  // The items and the reach now; calling the result puts them back (the change count moves on).
  std::function<void()> saveState();

 private:
  PasteboardRecord record_;
  std::mutex mutex_;
  bool reachable_ = true;
};

// Screens, pointer and modifier keys as the host says (by default one 1920 x 1080 screen with a
// 25-point menu bar, the pointer in its middle, no keys held).
class MemoryDesktopState : public DesktopState {
 public:
  std::vector<ScreenRecord> screens() override;
  NSPoint mouseLocation() override;
  NSEventModifierFlags modifierFlags() override;

  void setScreens(std::vector<ScreenRecord> screens);
  void setMouseLocation(NSPoint location);
  void setModifierFlags(NSEventModifierFlags flags);
  // Screens, pointer and keys now; calling the result puts them back.
  std::function<void()> saveState();

 private:
  std::mutex mutex_;
  std::vector<ScreenRecord> screens_{{{{0, 0}, {1920, 1080}}, {{0, 0}, {1920, 1055}}}};
  NSPoint pointer_{960, 540};
  NSEventModifierFlags modifiers_ = 0;
};

// Windows are their own record: no peers.
class MemoryWindowServer : public WindowServer {
 public:
  std::unique_ptr<WindowPeer> makePeer(const WindowModel&) override { return nullptr; }
};

// Every URL is taken (NSWorkspace keeps the record of what was opened).
class MemoryWorkspaceServer : public WorkspaceServer {
 public:
  bool openURL(const NSURL&) override { return true; }
};

namespace memory_backend {

// The memory backend's parts: one set for the process, there whichever backend is in use.
AppKitBackend parts();
std::shared_ptr<MemoryPasteboardServer> pasteboard();
std::shared_ptr<MemoryDesktopState> desktop();

}  // namespace memory_backend
