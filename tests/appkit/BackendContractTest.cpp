// One contract for each interface behind the desktop-facing stand-ins, run against each backend:
// the memory backend (the simulated desktop, the virtual clock) and the desktop backend (the X
// display in DISPLAY, real time). Each backend comes with a driver that plays the user (moving the
// pointer, holding keys) and an observer that looks at the result from outside the process where
// there is an outside: xclip for the CLIPBOARD, xdotool for windows.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <sstream>
#include <thread>

#include "platform/appkit/AppKit.h"
#include "platform/appkit/backend/Backend.h"
#include "platform/appkit/backend/desktop/DesktopBackend.h"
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

struct Backend {
  const char* name;
  bool desktop;
};

const Backend memoryBackend{"Memory", false};
const Backend desktopBackend{"Desktop", true};

// The root window's height, for turning global coordinates into X11's.
double displayHeight() {
  auto geometry = run({"xdotool", "getdisplaygeometry"});
  return std::stod(geometry.out.substr(geometry.out.find(' ') + 1));
}

class BackendContract : public ::testing::TestWithParam<const Backend*> {
 protected:
  void SetUp() override {
    if (desktop()) {
      std::string why;
      ASSERT_TRUE(desktop_backend::install(why)) << why;
    } else {
      useMemoryBackend();
      DispatchQueue::main().useVirtualClock(1000);
    }
  }
  void TearDown() override {
    for (const std::string& key : held_) run({"xdotool", "keyup", key});
    if (capsLock_) run({"xdotool", "key", "Caps_Lock"});
    DispatchQueue::main().runUntilIdle();
    useMemoryBackend();
  }
  bool desktop() const { return GetParam()->desktop; }

  // --- The driver: what the user does. ---
  void movePointer(NSPoint global) {
    if (!desktop()) return NSEvent::setMouseLocation(global);
    run({"xdotool", "mousemove", std::to_string(static_cast<int>(global.x)),
         std::to_string(static_cast<int>(displayHeight() - global.y))});
  }
  // Holds a key down (xdotool's names) until the test ends; the memory backend is told the flag.
  void holdKey(const std::string& key, NSEventModifierFlags flag) {
    if (!desktop()) return NSEvent::setModifierFlags(NSEvent::modifierFlags() | flag);
    if (key == "Caps_Lock") {
      capsLock_ = true;
      run({"xdotool", "key", key});  // a lock: pressed once, on until pressed again
    } else {
      held_.push_back(key);
      run({"xdotool", "keydown", key});
    }
  }

  // --- The observer: what others see. ---
  std::optional<std::string> clipboardSeenByOthers() {
    if (!desktop()) {
      auto text = NSPasteboard::generalPasteboard()->sharedStringForType(NSPasteboardTypeString);
      return text ? std::optional<std::string>(*text) : std::nullopt;
    }
    auto read = runBesideLoop({"xclip", "-o", "-selection", "clipboard"});
    if (read.exitCode != 0) return std::nullopt;
    return read.out;
  }
  // The frame at which a window shows, in global coordinates, or nothing when it is not shown.
  std::optional<NSRect> shownFrame(const std::shared_ptr<NSWindow>& window, bool expectShown) {
    if (!desktop()) {
      if (!window->isVisible()) return std::nullopt;
      return window->frame();
    }
    // The X server's view of the mapped windows, asked until it matches or time runs out.
    std::optional<NSRect> seen;
    runLoopUntil([&] {
      seen = visibleX11Window();
      return seen.has_value() == expectShown;
    });
    return seen;
  }

 private:
  std::optional<NSRect> visibleX11Window() {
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
      if (w > 1 && h > 1) return NSMakeRect(x, displayHeight() - y - h, w, h);
    }
    return std::nullopt;
  }

  std::vector<std::string> held_;
  bool capsLock_ = false;
  PlatformStateGuard guard_;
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
    std::optional<std::string> seen = clipboardSeenByOthers();
    ASSERT_TRUE(seen) << c.what;
    const std::string& expected = desktop() && !c.shownAsText.empty() ? c.shownAsText : c.text;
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
    movePointer(p);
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
    holdKey(key, flag);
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
  if (desktop()) {
    EXPECT_EQ(main.size.height, displayHeight());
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
  std::optional<NSRect> shown = shownFrame(panel, true);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->origin.x, 120);
  EXPECT_EQ(shown->origin.y, 340);
  EXPECT_EQ(shown->size.width, 200);
  EXPECT_EQ(shown->size.height, 60);

  panel->setFrameOrigin(NSMakePoint(300, 50));
  shown = shownFrame(panel, true);
  ASSERT_TRUE(shown);
  if (desktop()) {
    runLoopUntil([&] { return (shown = shownFrame(panel, true)) && shown->origin.x == 300; });
  }
  EXPECT_EQ(shown->origin.x, 300);
  EXPECT_EQ(shown->origin.y, 50);

  panel->orderOut(nullptr);
  EXPECT_FALSE(shownFrame(panel, false));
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
  EXPECT_EQ(clipboardSeenByOthers(), "ours again");
}

INSTANTIATE_TEST_SUITE_P(Memory, BackendContract, ::testing::Values(&memoryBackend), backendName);
INSTANTIATE_TEST_SUITE_P(Desktop, BackendContract, ::testing::Values(&desktopBackend), backendName);
INSTANTIATE_TEST_SUITE_P(Desktop, DesktopOnly, ::testing::Values(&desktopBackend), backendName);

}  // namespace
