// Windows and panels. Each window keeps its own record (which windows are on screen, when each was
// ordered front and faded) and tells its peer in the backend's window server what changes.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/appkit/Geometry.h"
#include "platform/appkit/NSAppearance.h"
#include "platform/appkit/NSColor.h"
#include "platform/appkit/NSView.h"
#include "platform/foundation/PlistValue.h"

enum NSWindowStyleMask : unsigned long {
  NSWindowStyleMaskBorderless = 0,
  NSWindowStyleMaskTitled = 1 << 0,
  NSWindowStyleMaskClosable = 1 << 1,
  NSWindowStyleMaskMiniaturizable = 1 << 2,
  NSWindowStyleMaskResizable = 1 << 3,
  NSWindowStyleMaskNonactivatingPanel = 1 << 7,
  NSWindowStyleMaskHUDWindow = 1 << 13,
};

enum NSBackingStoreType : unsigned long {
  NSBackingStoreRetained = 0,
  NSBackingStoreNonretained = 1,
  NSBackingStoreBuffered = 2,
};

using NSWindowLevel = long;
inline constexpr NSWindowLevel NSNormalWindowLevel = 0;
inline constexpr NSWindowLevel NSFloatingWindowLevel = 3;
inline constexpr NSWindowLevel NSStatusWindowLevel = 25;

enum NSWindowCollectionBehavior : unsigned long {
  NSWindowCollectionBehaviorDefault = 0,
  NSWindowCollectionBehaviorCanJoinAllSpaces = 1 << 0,
  NSWindowCollectionBehaviorMoveToActiveSpace = 1 << 1,
  NSWindowCollectionBehaviorManaged = 1 << 2,
  NSWindowCollectionBehaviorTransient = 1 << 3,
  NSWindowCollectionBehaviorStationary = 1 << 4,
  NSWindowCollectionBehaviorParticipatesInCycle = 1 << 5,
  NSWindowCollectionBehaviorIgnoresCycle = 1 << 6,
};

class DesktopState;
class NSWindow;
class WindowModel;
class WindowPeer;

// The animator proxy: property changes sent through it animate over the current animation
// context's duration.
class NSWindowAnimator {
 public:
  explicit NSWindowAnimator(NSWindow& window) : window_(window) {}
  void setAlphaValue(double alpha);

 private:
  NSWindow& window_;
};

class NSWindow : public NSObject, public std::enable_shared_from_this<NSWindow> {
 public:
  NSWindow(NSRect contentRect, unsigned long styleMask, NSBackingStoreType backing, bool defer);
  ~NSWindow() override;

  unsigned long styleMask() const { return styleMask_; }
  NSBackingStoreType backingType() const { return backing_; }

  NSRect frame() const;
  void setFrameOrigin(NSPoint origin);
  void setFrame(NSRect frame, bool display);
  // The content area of a window with this frame: the frame itself for a window without a title
  // bar, less the title bar otherwise.
  NSRect contentRectForFrameRect(NSRect frame) const;

  NSWindowLevel level() const { return level_; }
  void setLevel(NSWindowLevel level);
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool value);
  std::shared_ptr<NSColor> backgroundColor() const { return background_; }
  void setBackgroundColor(std::shared_ptr<NSColor> color);
  bool hasShadow() const { return shadow_; }
  void setHasShadow(bool value);
  bool ignoresMouseEvents() const { return ignoresMouse_; }
  void setIgnoresMouseEvents(bool value);
  bool isReleasedWhenClosed() const { return releasedWhenClosed_; }
  void setReleasedWhenClosed(bool value);
  unsigned long collectionBehavior() const { return collectionBehavior_; }
  void setCollectionBehavior(unsigned long value);

  // The alpha as shown now, part way through any running animation.
  double alphaValue() const;
  void setAlphaValue(double alpha);
  NSWindowAnimator animator() { return NSWindowAnimator(*this); }

  std::shared_ptr<NSView> contentView() const;
  // The view fills the content area.
  void setContentView(std::shared_ptr<NSView> view);

  // The appearance the window draws in: the desktop's light or dark, high contrast or not.
  std::shared_ptr<NSAppearance> effectiveAppearance() const;

  void orderFrontRegardless();
  void orderOut(const id& sender);
  bool isVisible() const;

  // --- The window server's record, for the host and the tests. ---
  // When the window was last ordered front, and when its last alpha animation started and to
  // what value, on the main queue's clock.
  std::optional<double> orderedFrontAt() const { return orderedFrontAt_; }
  std::optional<double> lastAnimationStart() const { return animationStart_; }
  std::optional<double> lastAnimationTarget() const { return animationTarget_; }
  // Whether an alpha animation is still running.
  bool isAnimating() const;
  // Windows currently alive, whatever their state.
  static long liveWindowCount();
  // Called with each window as it is ordered front (the host keeps what it wants to report).
  static void setOrderFrontObserver(std::function<void(const std::shared_ptr<NSWindow>&)> f);
  // The observer now; calling the result puts it back (for test fixtures).
  static std::function<void()> saveOrderFrontObserver();

  // Renders the window as it looks fully shown: its content at the given scale, as PNG bytes.
  NSData renderPNG(double scale) const;

 private:
  friend class NSWindowAnimator;
  friend class NSWindowModel;
  void animateAlpha(double to, double duration);

  unsigned long styleMask_;
  NSBackingStoreType backing_;
  NSRect frame_;
  NSWindowLevel level_ = NSNormalWindowLevel;
  bool opaque_ = true;
  std::shared_ptr<NSColor> background_;
  bool shadow_ = true;
  bool ignoresMouse_ = false;
  bool releasedWhenClosed_ = true;
  unsigned long collectionBehavior_ = NSWindowCollectionBehaviorDefault;
  std::shared_ptr<NSView> contentView_;
  std::shared_ptr<DesktopState> desktop_;  // the desktop the window is on, for its lifetime
  std::unique_ptr<WindowModel> model_;     // what the peer sees of the window
  std::unique_ptr<WindowPeer> peer_;       // made last: it may look at the window
  bool visible_ = false;

  double alpha_ = 1.0;  // the target value
  double animationFrom_ = 1.0;
  double animationDuration_ = 0;
  std::optional<double> animationStart_;
  std::optional<double> animationTarget_;
  std::optional<double> orderedFrontAt_;
};

// A window that can float above others without activating its application.
class NSPanel : public NSWindow {
 public:
  using NSWindow::NSWindow;
  static std::shared_ptr<NSPanel> initWithContentRect(NSRect contentRect, unsigned long styleMask,
                                                      NSBackingStoreType backing, bool defer);
};
