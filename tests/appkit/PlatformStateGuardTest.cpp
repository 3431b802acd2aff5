// The guard that every fixture holds: whatever a test set, and however it ended, the next test
// starts from what was there before.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/appkit/AppKit.h"
#include "platform/appkit/backend/Backend.h"
#include "platform/appkit/backend/memory/MemoryBackend.h"
#include "platform/appkit/backend/memory/SimulatedDesktop.h"
#include "platform/applescript/NSAppleScript.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/UserDatabase.h"
#include "tests/support/PlatformStateGuard.h"

namespace {

// Another backend than the simulated desktop: parts of the same kinds, but not the process's
// simulated ones, with a pointer of their own; and a run loop that does nothing.
AppKitBackend otherBackend() {
  auto desktop = std::make_shared<MemoryDesktopState>();
  // A position no test here sets on the simulated desktop, so reading (-7, -7) shows that this
  // backend answers.
  desktop->setMouseLocation(NSMakePoint(-7, -7));
  return {std::make_shared<MemoryPasteboardServer>(), std::make_shared<MemoryWindowServer>(),
          desktop, std::make_shared<MemoryWorkspaceServer>()};
}

struct IdleRunLoop : DispatchRunLoop {
  void wake() override {}
  void runOnce(double) override {}
};

// A snapshot of the platform state a test can reach. The backend parts and the run loop are held
// as bare pointers and compared by identity: an equal replacement still counts as a change. The
// defaulted equality takes in every field, so a field added here joins both comparisons below.
struct Seen {
  const DesktopState* desktop;
  const PasteboardServer* pasteboard;
  const DispatchRunLoop* runLoop;
  NSPoint pointer;
  NSEventModifierFlags flags;
  std::size_t screens;
  std::optional<std::string> text;
  bool virtualClock;
  double now;
  std::size_t opened;
  std::optional<std::string> home;
  bool finderAnswers;
  bool operator==(const Seen&) const = default;
};

// Gathers the snapshot through the calls that ordinary code uses. Finder counts as answering when
// an empty tell block runs without an error. The time is taken only from a virtual clock, because
// real time would differ between two looks, and the home directory is copied because the entry
// lasts only until this thread's next lookup.
Seen look() {
  const passwd* entry = posix::getpwuid(posix::getuid());
  auto script = NSAppleScript::initWithSource("tell application \"Finder\"\nend tell");
  std::optional<NSDictionary> error;
  script->executeAndReturnError(&error);
  bool finderAnswers = !error;
  return {currentAppKitBackend().desktop.get(),
          currentAppKitBackend().pasteboard.get(),
          DispatchQueue::main().runLoop().get(),
          NSEvent::mouseLocation(),
          NSEvent::modifierFlags(),
          NSScreen::screens().size(),
          NSPasteboard::generalPasteboard()->stringForType(NSPasteboardTypeString),
          DispatchQueue::main().usesVirtualClock(),
          DispatchQueue::main().usesVirtualClock() ? DispatchQueue::main().now() : 0,
          NSWorkspace::sharedWorkspace()->openedURLs().size(),
          entry && entry->pw_dir ? std::optional<std::string>(entry->pw_dir) : std::nullopt,
          finderAnswers};
}

// The order matters: the SimulatedDesktop controls throw once another backend is in use, so the
// backend is swapped after them, and the text is written before the pasteboard becomes
// unreachable. It is a free function because EXPECT_FATAL_FAILURE cannot run a statement that uses
// the test's local variables.
void changeEverythingThenFail() {
  SimulatedDesktop::setMouseLocation(NSMakePoint(3, 4));
  SimulatedDesktop::setModifierFlags(NSEventModifierFlagShift);
  SimulatedDesktop::setScreens({});
  NSPasteboard::generalPasteboard()->clearContents();
  NSPasteboard::generalPasteboard()->setString("left behind", NSPasteboardTypeString);
  SimulatedDesktop::setPasteboardReachable(false);
  DispatchQueue::main().useVirtualClock(12345);
  NSWorkspace::sharedWorkspace()->openURL(*NSURL::URLWithString("https://example.com/"));
  posix::UserDatabase::useEntryWithHome("/nowhere");
  AppleEventSystem::registerApplication("Finder", "com.apple.finder", [](const std::string&) {
    return AppleEventReply{NSAppleEventDescriptor::listDescriptor(), std::nullopt};
  });
  setAppKitBackend(otherBackend());
  DispatchQueue::main().setRunLoop(std::make_shared<IdleRunLoop>());
  // Returns from this function only; the caller goes on.
  ASSERT_TRUE(false) << "the test fails half way";
}

TEST(PlatformStateGuardTest, PutsBackWhatAFailingTestChanged) {
  // A fixed start makes the time comparable: 7 before, 12345 inside, 7 again after.
  DispatchQueue::main().useVirtualClock(7);
  Seen before = look();
  {
    // The inner scope ends the guard's life before the second look.
    PlatformStateGuard guard;
    EXPECT_FATAL_FAILURE(changeEverythingThenFail(), "half way");
    // Shows that the changes were visible; without it the equality below could hold because
    // nothing had changed.
    EXPECT_NE(look(), before);
  }
  EXPECT_EQ(look(), before);
  EXPECT_TRUE(SimulatedDesktop::desktopInUse());
  // Reachability is no field of Seen, so a write tests it, after the comparison because it
  // replaces the text.
  EXPECT_TRUE(NSPasteboard::generalPasteboard()->setString("reachable", NSPasteboardTypeString));
}

// The simulated desktop's controls change what the memory backend shows; with another backend in
// use they would change nothing anyone sees, so each fails loudly and leaves everything as it was.
TEST(SimulatedDesktopTest, ControlsFailLoudlyWhileAnotherBackendIsInUse) {
  PlatformStateGuard guard;
  SimulatedDesktop::install();
  SimulatedDesktop::setMouseLocation(NSMakePoint(10, 20));
  EXPECT_EQ(NSEvent::mouseLocation(), NSMakePoint(10, 20));
  setAppKitBackend(otherBackend());
  const std::pair<const char*, std::function<void()>> controls[] = {
      {"setScreens", [] { SimulatedDesktop::setScreens({}); }},
      {"setMouseLocation", [] { SimulatedDesktop::setMouseLocation(NSMakePoint(1, 2)); }},
      {"setModifierFlags", [] { SimulatedDesktop::setModifierFlags(NSEventModifierFlagShift); }},
      {"setPasteboardReachable", [] { SimulatedDesktop::setPasteboardReachable(false); }},
  };
  // Each control must throw a std::logic_error whose message contains its own name; returning
  // normally is recorded as a failure and the loop goes on to the next.
  for (const auto& [name, control] : controls) {
    try {
      control();
      ADD_FAILURE() << name << " took effect with another backend in use";
    } catch (const std::logic_error& error) {
      EXPECT_NE(std::string(error.what()).find(name), std::string::npos) << error.what();
    }
  }
  // The backend in use kept its own pointer, not the (1, 2) that the control asked for.
  EXPECT_EQ(NSEvent::mouseLocation(), NSMakePoint(-7, -7));
  EXPECT_EQ(NSEvent::modifierFlags(), 0u);
  // Installing again brings back the simulated state as it was, which shows that the refused calls
  // did not change it behind the other backend: the pointer is still (10, 20), no Shift is held,
  // the pasteboard takes a write and the one screen remains.
  SimulatedDesktop::install();
  EXPECT_EQ(NSEvent::mouseLocation(), NSMakePoint(10, 20));
  EXPECT_EQ(NSEvent::modifierFlags(), 0u);
  EXPECT_TRUE(
      NSPasteboard::generalPasteboard()->setString("still reachable", NSPasteboardTypeString));
  EXPECT_EQ(NSScreen::screens().size(), 1u);
}

}  // namespace
