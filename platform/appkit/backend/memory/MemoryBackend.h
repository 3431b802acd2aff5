// The memory backend: the pasteboard server, the desktop and the window server held inside this
// process, set by the host that plays the desktop or by a test.
#pragma once

#include <functional>
#include <mutex>

#include "platform/appkit/backend/Backend.h"

// The general pasteboard's items and change count. The desktop backend keeps its record here too.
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
  std::mutex mutex_;
  long changeCount_ = 0;
  std::vector<std::pair<NSPasteboardType, std::shared_ptr<const std::string>>> items_;
  bool reachable_ = true;
};

// Screens, pointer and modifier keys as the host says (by default one 1920 x 1080 screen with a
// 25-point menu bar, the pointer in its middle, no keys held).
class MemoryDesktopState : public DesktopState {
 public:
  std::vector<std::shared_ptr<NSScreen>> screens() override;
  NSPoint mouseLocation() override;
  NSEventModifierFlags modifierFlags() override;

  void setScreens(std::vector<std::shared_ptr<NSScreen>> screens);
  void setMouseLocation(NSPoint location);
  void setModifierFlags(NSEventModifierFlags flags);
  // Screens, pointer and keys now; calling the result puts them back.
  std::function<void()> saveState();

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<NSScreen>> screens_ = defaultScreens();
  NSPoint pointer_{960, 540};
  NSEventModifierFlags modifiers_ = 0;
  static std::vector<std::shared_ptr<NSScreen>> defaultScreens();
};

// Windows are their own record: no peers.
class MemoryWindowServer : public WindowServer {
 public:
  std::unique_ptr<WindowPeer> makePeer(NSWindow&) override { return nullptr; }
};

// Every URL is taken (NSWorkspace keeps the record of what was opened).
class MemoryWorkspaceServer : public WorkspaceServer {
 public:
  bool openURL(const NSURL&) override { return true; }
};
