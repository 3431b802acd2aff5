/*
 * Keeps each window's state on the main thread and tells a peer from the backend's window server
 * when the frame, content, alpha or order changes. The peer reads back through `NSWindowModel`,
 * which scales points to desktop units by the text scale, so a setter stores its new value before
 * notifying. Alpha animation runs without a timer here: the start, duration and end values are
 * stored, and `alphaValue` computes the present value from the main queue's clock. Both PNG output
 * and the peer's surfaces come from `renderWindowContent`.
 */
#include "platform/appkit/NSWindow.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "platform/appkit/CairoBridge.h"
#include "platform/appkit/MainThreadChecker.h"
#include "platform/appkit/NSAnimationContext.h"
#include "platform/appkit/NSGraphicsContext.h"
#include "platform/appkit/NSImage.h"
#include "platform/appkit/backend/Backend.h"
#include "platform/dispatch/Dispatch.h"

namespace {

std::atomic<long> liveWindows{0};
// Guards `orderFrontObserver` alone; the rest of a window's state relies on the main thread checks
// instead.
std::mutex observerMutex;
std::function<void(const std::shared_ptr<NSWindow>&)> orderFrontObserver;

constexpr double kTitleBarHeight = 28;

// The window's content area as it looks fully shown: its background and content view, drawn
// through a graphics context into a bitmap of `scale` pixels per point (row 0 at the top).
// The one renderer of a window's look, for its PNG and for every window server. Main thread only.
std::shared_ptr<NSBitmapImageRep> renderWindowContent(const NSWindow& window, double scale) {
  NSRect content = window.contentRectForFrameRect(window.frame());
  // Rounding up keeps a partly covered last pixel, so 100.3 points at scale 2 give 201 pixels, not
  // 200. The minimum of 1 keeps an empty window from asking for a bitmap without pixels.
  long width = std::max(1L, static_cast<long>(std::ceil(content.size.width * scale)));
  long height = std::max(1L, static_cast<long>(std::ceil(content.size.height * scale)));
  auto bitmap = std::make_shared<NSBitmapImageRep>(width, height);
  bitmap->setSize(content.size);
  auto context = NSGraphicsContext::graphicsContextWithBitmapImageRep(bitmap);
  NSRect bounds{{0, 0}, content.size};
  NSGraphicsContext::saveGraphicsState();
  NSGraphicsContext::setCurrentContext(context);
  // Appearance-dependent colours resolve while drawing, so the background and the views must both
  // be drawn inside this call to follow the desktop's look rather than the caller's.
  window.effectiveAppearance()->performAsCurrentDrawingAppearance([&] {
    if (auto background = window.backgroundColor()) {
      background->set();
      NSRectFill(bounds);
    }
    if (auto view = window.contentView()) {
      // Layout comes first because the display call reads the view's bounds and draws its subviews
      // where layout left them.
      view->layoutSubtreeIfNeeded();
      view->displayRectIgnoringOpacity(view->bounds(), context);
    }
  });
  NSGraphicsContext::restoreGraphicsState();
  return bitmap;  // the context goes with this scope, which finishes the drawing
}

// The texts of the view and of everything inside it, in reading order (the views' order, which
// the stack views keep as they show them).
void collectTexts(const NSView& view, std::vector<std::string>& texts) {
  std::string label = view.accessibilityLabel();
  // Static text without a label contributes its value instead; for other roles a missing label
  // adds nothing.
  if (label.empty() && view.accessibilityRole() == NSAccessibilityStaticTextRole) {
    label = view.accessibilityValue();
  }
  if (!label.empty()) texts.push_back(std::move(label));
  for (const auto& subview : view.subviews()) collectTexts(*subview, texts);
}

}  // namespace

// The window as its peer sees it: in the desktop's units, which the text scale makes larger than
// the window's points.
class NSWindowModel : public WindowModel {
 public:
  // Holds a plain reference: the window owns this model, so the model cannot outlive it.
  explicit NSWindowModel(const NSWindow& window) : window_(window) {}
  NSRect frame() const override {
    NSRect f = window_.frame();
    double s = textScale();
    // Origin and size both scale: at text scale 1.25, a 300 by 200 frame at (100, 50) becomes 375
    // by 250 at (125, 62.5).
    return {{f.origin.x * s, f.origin.y * s}, {f.size.width * s, f.size.height * s}};
  }
  bool floatsAboveNormalWindows() const override { return window_.level() > NSNormalWindowLevel; }
  bool ignoresMouseEvents() const override { return window_.ignoresMouseEvents(); }
  double alphaValue() const override { return window_.alphaValue(); }
  bool isAnimating() const override { return window_.isAnimating(); }
  std::shared_ptr<cairo_surface_t> renderContent(double scale) const override {
    // The peer's scale is pixels per desktop unit, the renderer's is pixels per point, hence the
    // product. With 2 and a text scale of 1.25, a 300-point width gives 750 pixels, matching 375
    // units at 2.
    std::shared_ptr<NSBitmapImageRep> bitmap = renderWindowContent(window_, scale * textScale());
    return {bitmap, surfaceOf(*bitmap)};  // the surface lives as long as its bitmap
  }
  std::string renderPNG(double scale) const override {
    return window_.renderPNG(scale * textScale()).bytes;
  }
  // A panel that neither activates nor takes clicks exists only to tell: a notification, named
  // by its first text and described by the rest.
  WindowAccessibilityRecord accessibility() const override {
    WindowAccessibilityRecord record;
    bool tells =
        (window_.styleMask() & NSWindowStyleMaskNonactivatingPanel) && window_.ignoresMouseEvents();
    record.role = tells ? WindowAccessibilityRecord::Role::notification
                        : WindowAccessibilityRecord::Role::window;
    std::vector<std::string> texts;
    if (auto view = window_.contentView()) collectTexts(*view, texts);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (i == 0) {
        record.name = texts[i];
      } else {
        if (!record.description.empty()) record.description += "\n";
        record.description += texts[i];
      }
    }
    return record;
  }

 private:
  double textScale() const {
    double s = window_.desktop_ ? window_.desktop_->appearance().textScale : 1;
    // A zero or negative text scale counts as 1, since it would otherwise collapse or mirror the
    // frame.
    return s > 0 ? s : 1;
  }
  const NSWindow& window_;
};

void NSWindowAnimator::setAlphaValue(double alpha) {
  NSRequireMainThread("-[NSWindow animator]");
  NSAnimationContext& context = NSAnimationContext::currentContext();
  // The context is given its own full duration, not the one the window ends up using, which
  // `animateAlpha` may cut to zero.
  context.noteAnimation(context.duration());
  window_.animateAlpha(alpha, context.duration());
}

NSWindow::NSWindow(NSRect contentRect, unsigned long styleMask, NSBackingStoreType backing, bool)
    : styleMask_(styleMask), backing_(backing), frame_(contentRect) {
  NSRequireMainThread("-[NSWindow initWithContentRect:styleMask:backing:defer:]");
  // The caller gives the content size, the window stores the frame: a titled window with 200
  // points of content is 228 high. `contentRectForFrameRect` undoes this.
  if (styleMask & NSWindowStyleMaskTitled) frame_.size.height += kTitleBarHeight;
  AppKitBackend backend = currentAppKitBackend();
  desktop_ = backend.desktop;
  model_ = std::make_unique<NSWindowModel>(*this);
  // The peer may query the model while it is being made, so the frame, `desktop_` and `model_`
  // must be set by now.
  peer_ = backend.windows->makePeer(*model_);
  ++liveWindows;
}

NSWindow::~NSWindow() {
  // Dropped while all the fields are still intact, as the peer can read them through the model
  // until it is gone.
  peer_.reset();
  --liveWindows;
}

std::shared_ptr<NSPanel> NSPanel::initWithContentRect(NSRect contentRect, unsigned long styleMask,
                                                      NSBackingStoreType backing, bool defer) {
  // Shared ownership is needed from the start, because `orderFrontRegardless` hands the observer a
  // `shared_from_this()`.
  return std::make_shared<NSPanel>(contentRect, styleMask, backing, defer);
}

NSRect NSWindow::frame() const {
  NSRequireMainThread("-[NSWindow frame]");
  return frame_;
}

void NSWindow::setFrameOrigin(NSPoint origin) {
  NSRequireMainThread("-[NSWindow setFrameOrigin:]");
  frame_.origin = origin;
  if (peer_) peer_->frameChanged();
}

void NSWindow::setFrame(NSRect frame, bool) {
  NSRequireMainThread("-[NSWindow setFrame:display:]");
  frame_ = frame;
  // The content view is resized before the peer hears of the frame, so a peer that draws at once
  // finds the new size.
  if (contentView_) contentView_->setFrame({{0, 0}, contentRectForFrameRect(frame_).size});
  if (peer_) peer_->frameChanged();
}

NSRect NSWindow::contentRectForFrameRect(NSRect frame) const {
  if (styleMask_ & NSWindowStyleMaskTitled) frame.size.height -= kTitleBarHeight;
  return frame;
}

// These setters only store the value and send the peer no notice; `#setter` puts the method's name
// into the thread check's message.
#define TROVIK_WINDOW_SETTER(setter, field, type)    \
  void NSWindow::setter(type value) {                \
    NSRequireMainThread("-[NSWindow " #setter ":]"); \
    field = value;                                   \
  }
TROVIK_WINDOW_SETTER(setOpaque, opaque_, bool)
TROVIK_WINDOW_SETTER(setHasShadow, shadow_, bool)
TROVIK_WINDOW_SETTER(setIgnoresMouseEvents, ignoresMouse_, bool)
TROVIK_WINDOW_SETTER(setReleasedWhenClosed, releasedWhenClosed_, bool)
TROVIK_WINDOW_SETTER(setCollectionBehavior, collectionBehavior_, unsigned long)
#undef TROVIK_WINDOW_SETTER

void NSWindow::setBackgroundColor(std::shared_ptr<NSColor> color) {
  NSRequireMainThread("-[NSWindow setBackgroundColor:]");
  background_ = std::move(color);
  if (peer_) peer_->contentChanged();
}

void NSWindow::setLevel(NSWindowLevel level) {
  NSRequireMainThread("-[NSWindow setLevel:]");
  level_ = level;
  if (peer_) peer_->frameChanged();
}

bool NSWindow::isAnimating() const {
  // Nothing clears the start time when an animation ends; the clock decides. Started at 10 for
  // 0.25, it runs at 10.2 and is over at 10.25. A duration of 0 is never running.
  return animationStart_ && DispatchQueue::main().now() < *animationStart_ + animationDuration_;
}

double NSWindow::alphaValue() const {
  NSRequireMainThread("-[NSWindow alphaValue]");
  if (!isAnimating()) return alpha_;
  // The duration is above zero here, as `isAnimating` has just held. The clock is read a second
  // time and may have passed the end, which the clamp below absorbs.
  double progress = (DispatchQueue::main().now() - *animationStart_) / animationDuration_;
  progress = std::clamp(progress, 0.0, 1.0);
  return animationFrom_ + (alpha_ - animationFrom_) * progress;
}

void NSWindow::setAlphaValue(double alpha) {
  NSRequireMainThread("-[NSWindow setAlphaValue:]");
  alpha_ = std::clamp(alpha, 0.0, 1.0);
  // Ends a running animation at once, so `alphaValue` returns the new value. The last start and
  // target stay on record.
  animationDuration_ = 0;
  if (peer_) peer_->alphaChanged();
}

void NSWindow::animateAlpha(double to, double duration) {
  // Must be read before `alpha_` changes. A fade from 1 to 0 interrupted halfway gives 0.5, and
  // the new animation continues from there without a jump.
  double from = alphaValue();
  alpha_ = std::clamp(to, 0.0, 1.0);
  animationFrom_ = from;
  animationStart_ = DispatchQueue::main().now();
  animationTarget_ = alpha_;
  // With reduced motion the value is there at once, without steps; the animation's group still
  // takes its time, so that what follows it comes when it would have.
  bool reduceMotion = desktop_ && desktop_->appearance().reduceMotion;
  animationDuration_ = reduceMotion ? 0 : std::max(0.0, duration);
  if (peer_) peer_->alphaChanged();
}

std::shared_ptr<NSAppearance> NSWindow::effectiveAppearance() const {
  AppearanceRecord record = desktop_ ? desktop_->appearance() : AppearanceRecord{};
  return NSAppearance::forPreferences(record.dark, record.highContrast);
}

std::shared_ptr<NSView> NSWindow::contentView() const {
  NSRequireMainThread("-[NSWindow contentView]");
  return contentView_;
}

void NSWindow::setContentView(std::shared_ptr<NSView> view) {
  NSRequireMainThread("-[NSWindow setContentView:]");
  contentView_ = std::move(view);
  if (contentView_) contentView_->setFrame({{0, 0}, contentRectForFrameRect(frame_).size});
  if (peer_) peer_->contentChanged();
}

void NSWindow::orderFrontRegardless() {
  NSRequireMainThread("-[NSWindow orderFrontRegardless]");
  if (contentView_) contentView_->layoutSubtreeIfNeeded();
  visible_ = true;
  orderedFrontAt_ = DispatchQueue::main().now();
  if (peer_) peer_->orderFront();
  // The observer is copied under the lock and called after its release, so it may itself replace
  // the observer without deadlocking on the mutex.
  std::function<void(const std::shared_ptr<NSWindow>&)> observer;
  {
    std::lock_guard lock(observerMutex);
    observer = orderFrontObserver;
  }
  if (observer) observer(shared_from_this());
}

void NSWindow::orderOut(const id&) {
  NSRequireMainThread("-[NSWindow orderOut:]");
  visible_ = false;
  if (peer_) peer_->orderOut();
}

bool NSWindow::isVisible() const {
  NSRequireMainThread("-[NSWindow isVisible]");
  return visible_;
}

long NSWindow::liveWindowCount() {
  return liveWindows.load();
}

void NSWindow::setOrderFrontObserver(std::function<void(const std::shared_ptr<NSWindow>&)> f) {
  std::lock_guard lock(observerMutex);
  orderFrontObserver = std::move(f);
}

std::function<void()> NSWindow::saveOrderFrontObserver() {
  std::lock_guard lock(observerMutex);
  // The closure carries its own copy and takes the lock again when called, so it must not be
  // called with `observerMutex` held. If no observer was set, calling it clears the current one.
  return [saved = orderFrontObserver] { setOrderFrontObserver(saved); };
}

NSData NSWindow::renderPNG(double scale) const {
  NSRequireMainThread("-[NSWindow renderPNG]");
  // The scale is used as given, in pixels per point; the text scale is applied only when the call
  // comes through `NSWindowModel`.
  return renderWindowContent(*this, scale)->representationUsingType(NSBitmapImageFileTypePNG);
}
