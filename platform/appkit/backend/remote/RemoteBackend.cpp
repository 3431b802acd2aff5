#include "platform/appkit/backend/remote/RemoteBackend.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/appkit/backend/PasteboardRecord.h"
#include "platform/appkit/backend/PasteboardServer.h"
#include "platform/appkit/backend/WindowServer.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/MainThread.h"
#include "platform/foundation/NSString.h"

namespace remote_backend {

namespace {

// Between two alpha steps sent while a fade runs: enough for a fade to look smooth, few enough
// for the bus.
constexpr double kAlphaStep = 1.0 / 30;

std::optional<NSRect> intersection(NSRect a, NSRect b) {
  double left = std::max(CGRectGetMinX(a), CGRectGetMinX(b));
  double right = std::min(CGRectGetMaxX(a), CGRectGetMaxX(b));
  double top = std::max(CGRectGetMinY(a), CGRectGetMinY(b));
  double bottom = std::min(CGRectGetMaxY(a), CGRectGetMaxY(b));
  if (right <= left || bottom <= top) return std::nullopt;
  return NSMakeRect(left, top, right - left, bottom - top);
}

bool usable(const std::optional<NSRect>& r) {
  return r && r->size.width > 0 && r->size.height > 0;
}

// The general pasteboard of one action: its items are kept here, and the text goes to the
// caller as it is written.
class RemotePasteboardServer : public PasteboardServer {
 public:
  explicit RemotePasteboardServer(std::shared_ptr<ResultSink> sink) : sink_(std::move(sink)) {}

  long clearContents() override { return record_.clear(); }
  long changeCount() override { return record_.changeCount(); }
  bool write(const NSPasteboardType& type, std::shared_ptr<const std::string> bytes) override {
    if (!bytes) return false;
    record_.write(type, bytes);
    // The caller puts this on its clipboard as text, and a string is Unicode: bytes that are not
    // UTF-8 go as U+FFFD, as the desktop's own pasteboard serves them.
    if (type == NSPasteboardTypeString) {
      if (NSString::isValidUTF8(*bytes)) {
        sink_->clipboardText(std::move(bytes));
      } else {
        auto valid = std::make_shared<std::string>();
        NSString::appendReplacingInvalidUTF8(*valid, *bytes);
        sink_->clipboardText(std::move(valid));
      }
    }
    return true;
  }
  std::shared_ptr<const std::string> read(const NSPasteboardType& type) override {
    return record_.read(type);
  }
  std::vector<NSPasteboardType> types() override { return record_.types(); }

 private:
  std::shared_ptr<ResultSink> sink_;
  PasteboardRecord record_;
};

// The caller's screen, pointer and keys, as it described them.
class RemoteDesktopState : public DesktopState {
 public:
  explicit RemoteDesktopState(const CallerPlace& place)
      : modifiers_(place.modifiers), appearance_(place.appearance) {
    std::optional<CallerScreen> screen = screenOf(place);
    if (screen) {
      screens_.push_back({toPlatform(screen->frame), toPlatform(screen->visibleFrame)});
    }
    // Without a pointer, the middle of what the caller showed.
    NSPoint pointer =
        place.pointer.value_or(screen ? NSMakePoint(CGRectGetMidX(screen->visibleFrame),
                                                    CGRectGetMidY(screen->visibleFrame))
                                      : NSMakePoint(0, 0));
    pointer_ = toPlatform(pointer);
  }
  std::vector<ScreenRecord> screens() override { return screens_; }
  NSPoint mouseLocation() override { return pointer_; }
  NSEventModifierFlags modifierFlags() override { return modifiers_; }
  AppearanceRecord appearance() override { return appearance_; }

 private:
  // Set once, then only read: safe from any thread.
  std::vector<ScreenRecord> screens_;
  NSPoint pointer_;
  NSEventModifierFlags modifiers_;
  AppearanceRecord appearance_;
};

std::uint64_t newPanelId() {
  static std::atomic<std::uint64_t> next{0};
  return ++next;
}

// What a window's peer shares with the fade steps it queued, which may run after it is gone.
struct PanelState {
  PanelState(const WindowModel& window, std::shared_ptr<ResultSink> sink, double scale)
      : window(window), sink(std::move(sink)), scale(scale) {}

  const WindowModel& window;
  std::shared_ptr<ResultSink> sink;
  double scale;
  std::uint64_t id = newPanelId();
  bool shown = false;
  bool stepping = false;  // a fade step is queued
  std::optional<double> sentAlpha;

  void show() {
    std::string png = window.renderPNG(scale);
    double alpha = window.alphaValue();
    sink->panelText(id, window.accessibility());
    sink->panelShow(id, png, toCaller(window.frame()), scale, alpha);
    shown = true;
    sentAlpha = alpha;
  }
  void sendAlpha() {
    double alpha = window.alphaValue();
    if (sentAlpha == alpha) return;
    sink->panelAlpha(id, alpha);
    sentAlpha = alpha;
  }
};

// One window as the caller shows it: a panel with an id of its own.
class RemoteWindowPeer : public WindowPeer {
 public:
  RemoteWindowPeer(const WindowModel& window, std::shared_ptr<ResultSink> sink, double scale)
      : state_(std::make_shared<PanelState>(window, std::move(sink), scale)) {}

  ~RemoteWindowPeer() override {
    if (state_->shown) state_->sink->panelClose(state_->id);
  }

  void orderFront() override {
    state_->show();
    follow();
  }
  void orderOut() override {
    if (!state_->shown) return;
    state_->shown = false;
    state_->sink->panelClose(state_->id);
  }
  void frameChanged() override {
    if (state_->shown) state_->show();
  }
  void contentChanged() override {
    if (state_->shown) state_->show();
  }
  void alphaChanged() override {
    if (!state_->shown) return;
    state_->sendAlpha();
    follow();
  }

 private:
  // While a fade runs, its steps; the last one sends the final opacity.
  void follow() {
    if (state_->stepping || !state_->window.isAnimating()) return;
    state_->stepping = true;
    schedule(state_);
  }
  static void schedule(const std::shared_ptr<PanelState>& state) {
    DispatchQueue& queue = DispatchQueue::main();
    std::weak_ptr<PanelState> weak = state;
    queue.asyncAfter(DispatchTime::now() + kAlphaStep, [weak] {
      std::shared_ptr<PanelState> state = weak.lock();
      if (!state) return;  // the window has gone
      if (!state->shown) {
        state->stepping = false;
        return;
      }
      state->sendAlpha();
      if (state->window.isAnimating()) {
        schedule(state);
      } else {
        state->stepping = false;
      }
    });
  }

  std::shared_ptr<PanelState> state_;
};

class RemoteWindowServer : public WindowServer {
 public:
  RemoteWindowServer(std::shared_ptr<ResultSink> sink, double scale)
      : sink_(std::move(sink)), scale_(scale) {}
  std::unique_ptr<WindowPeer> makePeer(const WindowModel& window) override {
    return std::make_unique<RemoteWindowPeer>(window, sink_, scale_);
  }

 private:
  std::shared_ptr<ResultSink> sink_;
  double scale_;
};

}  // namespace

std::optional<CallerScreen> screenOf(const CallerPlace& place) {
  if (place.windowCoordinates) {
    if (!usable(place.window)) return std::nullopt;
    // The window's area, less what lies off its monitor.
    NSRect area = *place.window;
    if (usable(place.monitor)) {
      if (auto on = intersection(area, *place.monitor)) area = *on;
    }
    return CallerScreen{area, area};
  }
  std::optional<NSRect> frame = usable(place.monitor) ? place.monitor : place.workarea;
  if (!usable(frame)) frame = place.window;
  if (!usable(frame)) return std::nullopt;
  NSRect visible = *frame;
  if (usable(place.workarea)) {
    if (auto within = intersection(*place.workarea, *frame)) visible = *within;
  }
  return CallerScreen{*frame, visible};
}

AppKitBackend partsFor(std::shared_ptr<ResultSink> sink, const CallerPlace& place) {
  double scale = place.scale > 0 ? place.scale : 1;
  AppKitBackend parts;
  parts.pasteboard = std::make_shared<RemotePasteboardServer>(sink);
  parts.windows = std::make_shared<RemoteWindowServer>(sink, scale);
  parts.desktop = std::make_shared<RemoteDesktopState>(place);
  return parts;
}

ActionScope::ActionScope(std::shared_ptr<ResultSink> sink, const CallerPlace& place,
                         double startDeadline)
    : onMainThread_(isMainThread()) {
  AppKitBackend parts = partsFor(std::move(sink), place);
  if (onMainThread_) {
    previous_ = currentAppKitBackend();
    setAppKitBackend(parts);
    return;
  }
  // Behind what the main queue holds now; the main thread may be long in coming (it is leaving,
  // say), so the wait is bounded, and a start that came too late does nothing.
  struct Start {
    std::mutex mutex;
    std::condition_variable done;
    bool started = false, abandoned = false;
    AppKitBackend previous;
  };
  auto start = std::make_shared<Start>();
  DispatchQueue::main().async([start, parts] {
    std::lock_guard lock(start->mutex);
    if (start->abandoned) return;
    start->previous = currentAppKitBackend();
    setAppKitBackend(parts);
    start->started = true;
    start->done.notify_all();
  });
  std::unique_lock lock(start->mutex);
  if (!start->done.wait_for(lock, std::chrono::duration<double>(startDeadline),
                            [&] { return start->started; })) {
    start->abandoned = true;
    restored_ = true;  // nothing to put back
    throw std::runtime_error("the main queue did not come to the action in time");
  }
  previous_ = start->previous;
}

ActionScope::~ActionScope() {
  restore();
}

void ActionScope::finish() {
  if (!onMainThread_) {
    restore();
    return;
  }
  struct Restore {
    ActionScope& scope;
    ~Restore() { scope.restore(); }
  } restoreAfter{*this};
  // The action's work for now (the copy, the panel coming up) runs with the caller's parts.
  DispatchQueue& queue = DispatchQueue::main();
  for (;;) {
    std::optional<double> wait = queue.secondsUntilNextBlock();
    if (!wait || *wait > 0 || !queue.runDueBlock()) break;
  }
}

void ActionScope::restore() {
  if (restored_) return;
  restored_ = true;
  if (onMainThread_) {
    setAppKitBackend(previous_);
  } else {
    DispatchQueue::main().async([previous = previous_] { setAppKitBackend(previous); });
  }
}

}  // namespace remote_backend
