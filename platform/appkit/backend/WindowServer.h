// The window server behind NSWindow: what puts a window on a screen. Each window gets a peer
// from the server when it is made; the window tells its peer what changes, on the main thread.
// The memory backend's peers do nothing (the window's own record is all there is); the desktop's
// are real windows.
#pragma once

#include <cairo.h>

#include <memory>
#include <string>

#include "platform/appkit/Geometry.h"

// What assistive technology is told of a window, as plain text: its role, its name (the first
// thing it says) and its description (what follows), in the words and language the window shows.
struct WindowAccessibilityRecord {
  enum class Role {
    window,        // an ordinary window
    notification,  // tells something and takes no input: announced when it shows
  };
  Role role = Role::window;
  std::string name;
  std::string description;
  friend bool operator==(const WindowAccessibilityRecord&,
                         const WindowAccessibilityRecord&) = default;
};

// What a peer may ask of its window, as plain values, on the main thread. The window outlives
// its peer.
class WindowModel {
 public:
  virtual ~WindowModel() = default;
  // The frame, in global coordinates, in the desktop's units (those of its DesktopState).
  virtual NSRect frame() const = 0;
  // Whether the window's level puts it above ordinary windows.
  virtual bool floatsAboveNormalWindows() const = 0;
  // Whether clicks pass through the window to what lies below.
  virtual bool ignoresMouseEvents() const = 0;
  // The alpha as shown now, part way through any running animation, and whether one runs.
  virtual double alphaValue() const = 0;
  virtual bool isAnimating() const = 0;
  // The content area as it looks fully shown, at `scale` pixels per unit of the frame: an ARGB32
  // image surface (row 0 at the top), and the same pixels as PNG bytes.
  virtual std::shared_ptr<cairo_surface_t> renderContent(double scale) const = 0;
  virtual std::string renderPNG(double scale) const = 0;
  // What assistive technology is told of the window; read when it is ordered front and when its
  // content changes.
  virtual WindowAccessibilityRecord accessibility() const { return {}; }
};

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
  virtual std::unique_ptr<WindowPeer> makePeer(const WindowModel& window) = 0;
};
