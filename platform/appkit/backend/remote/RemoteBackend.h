// The remote backend: the results of an action go to the program that asked for it, to apply
// through its own window (a file manager on Wayland, where no other process may set the
// clipboard, learn where the pointer is or place a window). The pasteboard's text and the
// panels' window operations go to a sink; the screens, the pointer and the modifier keys are the
// ones that program described, in its own coordinates.
//
// It is in use for one action at a time: an ActionScope puts its parts in place on the main
// thread for as long as the action runs, and the blocks the action queued for now run inside it.
// Windows made meanwhile keep their sink for life, so a panel's fade and dismissal reach the same
// program later.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/appkit/EventModifierFlags.h"
#include "platform/appkit/Geometry.h"
#include "platform/appkit/backend/Backend.h"
#include "platform/appkit/backend/WindowServer.h"

namespace remote_backend {

// Where the results go. Called on the main thread. Rectangles are in the caller's points with the
// origin at the top left and y growing down, as the caller described its place.
class ResultSink {
 public:
  virtual ~ResultSink() = default;
  // Put this text on the clipboard now (bytes as the pasteboard was given them).
  virtual void clipboardText(std::shared_ptr<const std::string> text) = 0;
  // Show (or show again, in place of what it showed before) the panel `panel`: these PNG pixels
  // at `scale` pixels per point, in `frame`, at opacity `alpha`, taking no focus and no clicks.
  virtual void panelShow(std::uint64_t panel, const std::string& png, NSRect frame, double scale,
                         double alpha) = 0;
  // What assistive technology is to be told of panel `panel`: sent before each panelShow of it,
  // so that the window has its words when it shows. A sink that shows no window drops them.
  virtual void panelText(std::uint64_t /*panel*/, const WindowAccessibilityRecord& /*text*/) {}
  // The panel's opacity now, as its fade goes on.
  virtual void panelAlpha(std::uint64_t panel, double alpha) = 0;
  // The panel is gone.
  virtual void panelClose(std::uint64_t panel) = 0;
};

// The caller's coordinates (y down) and the platform's (y up) meet at y = 0: a point's y changes
// sign, and a rectangle's origin moves from its top edge to its bottom edge. The same reflection
// undoes itself.
inline NSPoint toPlatform(NSPoint p) {
  return {p.x, -p.y};
}
inline NSRect toPlatform(NSRect r) {
  return {{r.origin.x, -(r.origin.y + r.size.height)}, r.size};
}
inline NSPoint toCaller(NSPoint p) {
  return toPlatform(p);
}
inline NSRect toCaller(NSRect r) {
  return toPlatform(r);
}

// The caller's place at the moment of the action, in its own points, y down. What it did not say
// stays empty.
struct CallerPlace {
  // In the caller's window's coordinates (Wayland): the window's area, on its monitor where the
  // monitor is known in the same coordinates, stands for the screen's visible frame. Otherwise
  // the coordinates are the desktop's, and the monitor and its work area are the screen.
  bool windowCoordinates = false;
  std::optional<NSRect> window;
  std::optional<NSRect> monitor;
  std::optional<NSRect> workarea;
  std::optional<NSPoint> pointer;
  double scale = 1;
  NSEventModifierFlags modifiers = 0;
  // The caller's desktop's text scale, colours and motion; the panel's own look when it said none.
  AppearanceRecord appearance;
};

// The screen the placement rules see for a place, in the caller's points with y down: the frame
// and the visible frame. Empty when the place says nothing of either.
struct CallerScreen {
  NSRect frame;
  NSRect visibleFrame;
};
std::optional<CallerScreen> screenOf(const CallerPlace& place);

// The parts of the backend for one caller's action: the pasteboard server, the window server
// and the desktop. The workspace is left as it is.
AppKitBackend partsFor(std::shared_ptr<ResultSink> sink, const CallerPlace& place);

// For the length of one action, the parts for its caller are in use: from the scope's start, and
// for the main queue's blocks that the action queues meanwhile. The parts in use before come back
// after those blocks.
//
// On the main thread (a host that makes requests there, the tests) the parts change at once, and
// finish() runs the blocks that are due (the action's copy, queued for now) before putting the
// earlier parts back, even when a block throws; a scope left without finish() only puts them back.
//
// On another thread (a service whose requests run on a worker while the main loop runs the main
// queue) the start waits until the main queue has run what was queued before (an earlier action's
// copy keeps its own parts), at most `startDeadline` seconds, else it throws std::runtime_error;
// the end queues the change back behind what the action queued. Actions on other threads must not
// overlap.
class ActionScope {
 public:
  ActionScope(std::shared_ptr<ResultSink> sink, const CallerPlace& place, double startDeadline = 5);
  ~ActionScope();
  ActionScope(const ActionScope&) = delete;
  ActionScope& operator=(const ActionScope&) = delete;

  void finish();

 private:
  void restore();

  bool onMainThread_;
  AppKitBackend previous_;
  bool restored_ = false;
};

}  // namespace remote_backend
