// The window server behind NSWindow: what puts a window on a screen. Each window gets a peer
// from the server when it is made; the window tells its peer what changes, on the main thread.
// The memory backend's peers do nothing (the window's own record is all there is); the desktop's
// are real windows.
#pragma once

#include <memory>

class NSWindow;

class WindowPeer {
 public:
  virtual ~WindowPeer() = default;
  virtual void orderFront() = 0;
  virtual void orderOut() = 0;
  // The frame, the content or the look (background, alpha, level) changed.
  virtual void frameChanged() = 0;
  virtual void contentChanged() = 0;
  // An alpha animation started: the peer shows it as it runs, on the main queue's clock.
  virtual void alphaChanged() = 0;
};

class WindowServer {
 public:
  virtual ~WindowServer() = default;
  // A peer for the window, which outlives it; null when the server keeps no peers.
  virtual std::unique_ptr<WindowPeer> makePeer(NSWindow& window) = 0;
};
