// One contract for each interface behind the desktop-facing stand-ins, run against each backend:
// the memory backend (the simulated desktop, the virtual clock) and the gtk3-x11 backend (the X
// display in DISPLAY, real time). Each backend comes with a driver object that plays the user
// (moving the pointer, holding keys) and an observer object that looks at the result from outside
// the process where there is an outside: xclip for the CLIPBOARD, xdotool for windows. The tests
// themselves know no backend.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <sstream>
#include <thread>

#include "platform/appkit/AppKit.h"
#include "platform/appkit/backend/Backends.h"
#include "platform/appkit/backend/memory/SimulatedDesktop.h"
#include "platform/dispatch/Dispatch.h"
#include "tests/support/PlatformStateGuard.h"
#include "tests/support/TestSupport.h"

namespace {

using testing_support::run;

// Runs the main queue (and so the desktop's event loop) until `done` says so or the deadline
// passes; whether it did. Peers that talk to this process (xclip asking for the CLIPBOARD) need
// the loop to run while they work.
template <typename Done>
bool runLoopUntil(Done done, double seconds = 10) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    DispatchQueue::main().runFor(0.005);
  }
  return true;
}

// A peer program run on a thread of its own while the main loop goes on.
testing_support::ProcessResult runBesideLoop(std::vector<std::string> argv,
                                             std::string input = "") {
  auto result = std::async(std::launch::async, [argv, input] { return run(argv, input); });
  bool finished = runLoopUntil(
      [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 60);
  EXPECT_TRUE(finished) << argv[0] << " did not finish";
  return result.get();
}

// The root window's height, for turning global coordinates into X11's.
double rootWindowHeight() {
  auto geometry = run({"xdotool", "getdisplaygeometry"});
  return std::stod(geometry.out.substr(geometry.out.find(' ') + 1));
}

// --- Drivers: what the user does. ---

class Driver {
 public:
  virtual ~Driver() = default;
  virtual void movePointer(NSPoint global) = 0;
  // Holds a key down (xdotool's names) until the driver goes; `flag` is the key's modifier flag.
  virtual void holdKey(const std::string& key, NSEventModifierFlags flag) = 0;
};

// The simulated desktop is told.
class SimulatedDriver : public Driver {
 public:
  void movePointer(NSPoint global) override { SimulatedDesktop::setMouseLocation(global); }
  void holdKey(const std::string&, NSEventModifierFlags flag) override {
    SimulatedDesktop::setModifierFlags(NSEvent::modifierFlags() | flag);
  }
};

// xdotool moves the display's pointer and presses its keys.
class XdotoolDriver : public Driver {
 public:
  ~XdotoolDriver() override {
    for (const std::string& key : held_) run({"xdotool", "keyup", key});
    if (capsLock_) run({"xdotool", "key", "Caps_Lock"});
  }
  void movePointer(NSPoint global) override {
    run({"xdotool", "mousemove", std::to_string(static_cast<int>(global.x)),
         std::to_string(static_cast<int>(rootWindowHeight() - global.y))});
  }
  void holdKey(const std::string& key, NSEventModifierFlags) override {
    if (key == "Caps_Lock") {
      capsLock_ = true;
      run({"xdotool", "key", key});  // a lock: pressed once, on until pressed again
    } else {
      held_.push_back(key);
      run({"xdotool", "keydown", key});
    }
  }

 private:
  std::vector<std::string> held_;
  bool capsLock_ = false;
};

// --- Observers: what others see. ---

class Observer {
 public:
  virtual ~Observer() = default;
  // The text that other programs read from the clipboard, or nothing.
  virtual std::optional<std::string> clipboardSeenByOthers() = 0;
  // Whether other programs read the clipboard as text (bytes that are not UTF-8 become U+FFFD),
  // rather than as the bytes written.
  virtual bool othersReadText() const = 0;
  // The frame at which the window shows, in global coordinates (nothing when it does not show),
  // once `settled` holds of it or time runs out.
  virtual std::optional<NSRect> shownFrame(const std::shared_ptr<NSWindow>& window,
                                           std::function<bool(std::optional<NSRect>)> settled) = 0;
  // The height of the display as others see it, where there is one outside the process.
  virtual std::optional<double> displayHeight() = 0;
  // Whether an application takes a URL of a scheme made up for the test.
  virtual bool anApplicationTakesUnknownSchemes() const = 0;
};

// Inside the process is all there is: the pasteboard's bytes, the windows' own record. The
// simulated desktop takes every URL.
class InProcessObserver : public Observer {
 public:
  std::optional<std::string> clipboardSeenByOthers() override {
    auto text = NSPasteboard::generalPasteboard()->sharedStringForType(NSPasteboardTypeString);
    return text ? std::optional<std::string>(*text) : std::nullopt;
  }
  bool othersReadText() const override { return false; }
  std::optional<NSRect> shownFrame(const std::shared_ptr<NSWindow>& window,
                                   std::function<bool(std::optional<NSRect>)>) override {
    if (!window->isVisible()) return std::nullopt;
    return window->frame();
  }
  std::optional<double> displayHeight() override { return std::nullopt; }
  bool anApplicationTakesUnknownSchemes() const override { return true; }
};

// xclip reads the CLIPBOARD, xdotool finds the mapped windows.
class X11Observer : public Observer {
 public:
  std::optional<std::string> clipboardSeenByOthers() override {
    auto read = runBesideLoop({"xclip", "-o", "-selection", "clipboard"});
    if (read.exitCode != 0) return std::nullopt;
    return read.out;
  }
  bool othersReadText() const override { return true; }
  std::optional<NSRect> shownFrame(const std::shared_ptr<NSWindow>&,
                                   std::function<bool(std::optional<NSRect>)> settled) override {
    // The X server's view of the mapped windows, asked until it settles or time runs out.
    std::optional<NSRect> seen;
    runLoopUntil([&] {
      seen = visibleX11Window();
      return settled(seen);
    });
    return seen;
  }
  std::optional<double> displayHeight() override { return rootWindowHeight(); }
  bool anApplicationTakesUnknownSchemes() const override { return false; }

 private:
  static std::optional<NSRect> visibleX11Window() {
    auto found = run({"xdotool", "search", "--onlyvisible", "--class", "trovik|backend"});
    std::istringstream ids(found.out);
    std::string id;
    while (ids >> id) {
      auto geometry = run({"xdotool", "getwindowgeometry", "--shell", id});
      int x = 0, y = 0, w = 0, h = 0;
      std::istringstream lines(geometry.out);
      for (std::string line; std::getline(lines, line);) {
        std::sscanf(line.c_str(), "X=%d", &x);
        std::sscanf(line.c_str(), "Y=%d", &y);
        std::sscanf(line.c_str(), "WIDTH=%d", &w);
        std::sscanf(line.c_str(), "HEIGHT=%d", &h);
      }
      if (w > 1 && h > 1) return NSMakeRect(x, rootWindowHeight() - y - h, w, h);
    }
    return std::nullopt;
  }
};

// One backend under contract: its name for the chooser, how its clock runs, its driver and its
// observer.
struct Backend {
  const char* name;  // the test's name
  const char* installName;
  bool virtualClock;
  std::function<std::unique_ptr<Driver>()> driver;
  std::function<std::unique_ptr<Observer>()> observer;
};

const Backend memoryBackend{"Memory", "memory", true,
                            [] { return std::make_unique<SimulatedDriver>(); },
                            [] { return std::make_unique<InProcessObserver>(); }};
const Backend gtk3X11Backend{"Gtk3X11", "gtk3-x11", false,
                             [] { return std::make_unique<XdotoolDriver>(); },
                             [] { return std::make_unique<X11Observer>(); }};

class BackendContract : public ::testing::TestWithParam<const Backend*> {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(appkit_backend::install(GetParam()->installName, why)) << why;
    if (GetParam()->virtualClock) DispatchQueue::main().useVirtualClock(1000);
    driver_ = GetParam()->driver();
    observer_ = GetParam()->observer();
  }
  void TearDown() override {
    driver_.reset();  // lets go of what it holds
    DispatchQueue::main().runUntilIdle();
  }
  Driver& driver() { return *driver_; }
  Observer& observer() { return *observer_; }

 private:
  PlatformStateGuard guard_;  // puts the backend in use and the run loop back
  std::unique_ptr<Driver> driver_;
  std::unique_ptr<Observer> observer_;
};

std::string backendName(const ::testing::TestParamInfo<const Backend*>& info) {
  return info.param->name;
}

// --- The pasteboard ---

TEST_P(BackendContract, PasteboardKeepsEveryByteAndCountsEachChange) {
  struct Case {
    const char* what;
    std::string text;
    std::string shownAsText;  // what other programs read, when the bytes are no valid text
  };
  std::string large;
  for (int i = 0; i < 200000; ++i) large += "/Users/a/folder " + std::to_string(i) + "\n";
  const Case cases[] = {
      {"plain", "/Users/a/Report.pdf", ""},
      {"quotes and newlines", "'/a b'\n\"c\"\t$d\n", ""},
      // Kept as written, read by other programs as text: U+FFFD for each byte that is not UTF-8.
      {"invalid UTF-8 and control bytes", std::string("/x/\xff\xfe\x80name\x01\x7f", 13),
       std::string("/x/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDname\x01\x7f", 19)},
      {"several megabytes", large, ""},
  };
  auto pasteboard = NSPasteboard::generalPasteboard();
  for (const Case& c : cases) {
    long before = pasteboard->changeCount();
    EXPECT_EQ(pasteboard->clearContents(), before + 1) << c.what;
    EXPECT_TRUE(pasteboard->types().empty()) << c.what;
    ASSERT_TRUE(pasteboard->setString(c.text, NSPasteboardTypeString)) << c.what;
    EXPECT_EQ(pasteboard->changeCount(), before + 1) << c.what;
    EXPECT_EQ(pasteboard->types(), std::vector<NSPasteboardType>{NSPasteboardTypeString}) << c.what;
    EXPECT_EQ(pasteboard->stringForType(NSPasteboardTypeString), c.text) << c.what;
    std::optional<std::string> seen = observer().clipboardSeenByOthers();
    ASSERT_TRUE(seen) << c.what;
    const std::string& expected =
        observer().othersReadText() && !c.shownAsText.empty() ? c.shownAsText : c.text;
    EXPECT_EQ(seen->size(), expected.size()) << c.what;
    EXPECT_TRUE(*seen == expected) << c.what;
  }
}

// --- The main queue ---

TEST_P(BackendContract, MainQueueRunsBlocksByDeadlineThenSubmissionAndWaitsForEach) {
  DispatchQueue& queue = DispatchQueue::main();
  std::vector<std::string> order;
  std::vector<double> at;
  double start = queue.now();
  auto note = [&](const char* name) {
    return [&, name] {
      order.push_back(name);
      at.push_back(queue.now() - start);
    };
  };
  queue.asyncAfter(DispatchTime::now() + 0.04, note("late"));
  queue.async(note("first"));
  queue.asyncAfter(DispatchTime::now() + 0.02, note("soon"));
  queue.async(note("second"));
  queue.runUntilIdle();
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "soon", "late"}));
  ASSERT_EQ(at.size(), 4u);
  EXPECT_GE(at[2], 0.02 - 1e-9);
  EXPECT_GE(at[3], 0.04 - 1e-9);
  EXPECT_EQ(queue.pendingCount(), 0u);
}

TEST_P(BackendContract, MainQueueWakesForABlockFromAnotherThread) {
  DispatchQueue& queue = DispatchQueue::main();
  queue.useRealClock();  // a virtual clock never waits, so it has nothing to wake from
  std::vector<std::string> order;
  double start = queue.now(), fromThreadAt = -1;
  queue.asyncAfter(DispatchTime::now() + 1.0, [&] { order.push_back("timer"); });
  std::thread other([&] {
    queue.async([&] {
      order.push_back("from thread");
      fromThreadAt = queue.now() - start;
    });
  });
  queue.runUntilIdle();
  other.join();
  EXPECT_EQ(order, (std::vector<std::string>{"from thread", "timer"}));
  EXPECT_LT(fromThreadAt, 0.5);  // it did not wait for the timer
}

// --- The desktop: pointer, keys, screens ---

TEST_P(BackendContract, PointerIsInGlobalCoordinates) {
  for (NSPoint p : {NSMakePoint(100, 150), NSMakePoint(700, 20)}) {
    driver().movePointer(p);
    NSPoint seen = NSEvent::mouseLocation();
    EXPECT_NEAR(seen.x, p.x, 1) << p.x << "," << p.y;
    EXPECT_NEAR(seen.y, p.y, 1) << p.x << "," << p.y;
  }
}

TEST_P(BackendContract, ModifierFlagsAreTheKeysHeldNow) {
  EXPECT_EQ(NSEvent::modifierFlags(), 0u);
  const std::pair<const char*, NSEventModifierFlags> keys[] = {
      {"shift", NSEventModifierFlagShift},        {"ctrl", NSEventModifierFlagControl},
      {"alt", NSEventModifierFlagOption},         {"super", NSEventModifierFlagCommand},
      {"Caps_Lock", NSEventModifierFlagCapsLock},
  };
  NSEventModifierFlags expected = 0;
  for (const auto& [key, flag] : keys) {
    driver().holdKey(key, flag);
    expected |= flag;
    EXPECT_EQ(NSEvent::modifierFlags(), expected) << key;
  }
}

TEST_P(BackendContract, TheMainScreenComesFirstAndHoldsTheOrigin) {
  auto screens = NSScreen::screens();
  ASSERT_FALSE(screens.empty());
  NSRect main = screens.front()->frame();
  EXPECT_EQ(main.origin.x, 0);
  EXPECT_EQ(main.origin.y, 0);
  if (std::optional<double> height = observer().displayHeight()) {
    EXPECT_EQ(main.size.height, *height);
  }
  NSRect visible = screens.front()->visibleFrame();
  EXPECT_GE(CGRectGetMinX(visible), CGRectGetMinX(main));
  EXPECT_GE(CGRectGetMinY(visible), CGRectGetMinY(main));
  EXPECT_LE(CGRectGetMaxX(visible), CGRectGetMaxX(main));
  EXPECT_LE(CGRectGetMaxY(visible), CGRectGetMaxY(main));
  EXPECT_EQ(NSScreen::mainScreen()->frame().size.width, main.size.width);
}

// --- The window server ---

TEST_P(BackendContract, AWindowShowsAtItsFrameUntilOrderedOut) {
  auto panel = NSPanel::initWithContentRect(NSMakeRect(0, 0, 200, 60), NSWindowStyleMaskBorderless,
                                            NSBackingStoreBuffered, false);
  panel->setBackgroundColor(NSColor::colorWithRed(0.2, 0.4, 0.6, 1));
  panel->setLevel(NSStatusWindowLevel);
  panel->setFrameOrigin(NSMakePoint(120, 340));
  panel->orderFrontRegardless();
  auto shownAt = [](double x) {
    return [x](std::optional<NSRect> frame) { return frame && frame->origin.x == x; };
  };
  std::optional<NSRect> shown = observer().shownFrame(panel, shownAt(120));
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->origin.x, 120);
  EXPECT_EQ(shown->origin.y, 340);
  EXPECT_EQ(shown->size.width, 200);
  EXPECT_EQ(shown->size.height, 60);

  panel->setFrameOrigin(NSMakePoint(300, 50));
  shown = observer().shownFrame(panel, shownAt(300));
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->origin.x, 300);
  EXPECT_EQ(shown->origin.y, 50);

  panel->orderOut(nullptr);
  EXPECT_FALSE(observer().shownFrame(panel, [](std::optional<NSRect> frame) { return !frame; }));
}

// --- The workspace ---

// Every URL asked for is in the workspace's record, in order, whether or not an application took
// it; what openURL says is whether one did. A scheme made up here is one that no application of a
// real desktop handles (nothing is launched); the simulated desktop takes every URL.
TEST_P(BackendContract, OpeningAURLIsRecordedAndSaysWhetherAnApplicationTookIt) {
  auto workspace = NSWorkspace::sharedWorkspace();
  workspace->forgetOpenedURLs();
  const std::vector<std::string> urls = {"x-trovik-contract:first",
                                         "x-trovik-contract://second/a%20b?c"};
  for (const std::string& url : urls) {
    auto parsed = NSURL::URLWithString(url);
    ASSERT_TRUE(parsed) << url;
    EXPECT_EQ(workspace->openURL(*parsed), observer().anApplicationTakesUnknownSchemes()) << url;
  }
  std::vector<std::string> recorded;
  for (const NSURL& url : workspace->openedURLs()) recorded.push_back(url.absoluteString());
  EXPECT_EQ(recorded, urls);
}

// Only the desktop has other clients: one that takes the CLIPBOARD changes the pasteboard.
class DesktopOnly : public BackendContract {};

TEST_P(DesktopOnly, AnotherProgramTakingTheClipboardIsAChange) {
  auto pasteboard = NSPasteboard::generalPasteboard();
  pasteboard->clearContents();
  ASSERT_TRUE(pasteboard->setString("ours", NSPasteboardTypeString));
  long ours = pasteboard->changeCount();
  // xclip serves from the background; its output goes nowhere so that nothing waits for it.
  runBesideLoop(
      {"sh", "-c", "printf 'their\\nbytes' | xclip -i -selection clipboard >/dev/null 2>&1"});
  EXPECT_TRUE(runLoopUntil([&] { return pasteboard->changeCount() != ours; }));
  EXPECT_EQ(pasteboard->changeCount(), ours + 1);
  EXPECT_EQ(pasteboard->stringForType(NSPasteboardTypeString), "their\nbytes");
  EXPECT_EQ(pasteboard->types(), std::vector<NSPasteboardType>{NSPasteboardTypeString});
  // Writing again takes it back.
  ASSERT_TRUE(pasteboard->setString("ours again", NSPasteboardTypeString));
  EXPECT_EQ(observer().clipboardSeenByOthers(), "ours again");
}

INSTANTIATE_TEST_SUITE_P(Memory, BackendContract, ::testing::Values(&memoryBackend), backendName);
INSTANTIATE_TEST_SUITE_P(Desktop, BackendContract, ::testing::Values(&gtk3X11Backend), backendName);
INSTANTIATE_TEST_SUITE_P(Desktop, DesktopOnly, ::testing::Values(&gtk3X11Backend), backendName);

}  // namespace
