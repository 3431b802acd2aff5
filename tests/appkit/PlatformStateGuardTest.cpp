// The guard that every fixture holds: whatever a test set, and however it ended, the next test
// starts from what was there before.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "platform/appkit/AppKit.h"
#include "platform/applescript/NSAppleScript.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/UserDatabase.h"
#include "tests/support/PlatformStateGuard.h"

namespace {

struct Seen {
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

Seen look() {
  const passwd* entry = posix::getpwuid(posix::getuid());
  auto script = NSAppleScript::initWithSource("tell application \"Finder\"\nend tell");
  std::optional<NSDictionary> error;
  script->executeAndReturnError(&error);
  bool finderAnswers = !error;
  return {NSEvent::mouseLocation(),
          NSEvent::modifierFlags(),
          NSScreen::screens().size(),
          NSPasteboard::generalPasteboard()->stringForType(NSPasteboardTypeString),
          DispatchQueue::main().usesVirtualClock(),
          DispatchQueue::main().usesVirtualClock() ? DispatchQueue::main().now() : 0,
          NSWorkspace::sharedWorkspace()->openedURLs().size(),
          entry && entry->pw_dir ? std::optional<std::string>(entry->pw_dir) : std::nullopt,
          finderAnswers};
}

void changeEverythingThenFail() {
  NSEvent::setMouseLocation(NSMakePoint(3, 4));
  NSEvent::setModifierFlags(NSEventModifierFlagShift);
  NSScreen::setScreens({});
  NSPasteboard::generalPasteboard()->clearContents();
  NSPasteboard::generalPasteboard()->setString("left behind", NSPasteboardTypeString);
  DispatchQueue::main().useVirtualClock(12345);
  NSWorkspace::sharedWorkspace()->openURL(*NSURL::URLWithString("https://example.com/"));
  posix::UserDatabase::useEntryWithHome("/nowhere");
  AppleEventSystem::registerApplication("Finder", "com.apple.finder", [](const std::string&) {
    return AppleEventReply{NSAppleEventDescriptor::listDescriptor(), std::nullopt};
  });
  ASSERT_TRUE(false) << "the test fails half way";
}

TEST(PlatformStateGuardTest, PutsBackWhatAFailingTestChanged) {
  DispatchQueue::main().useVirtualClock(7);
  Seen before = look();
  {
    PlatformStateGuard guard;
    EXPECT_FATAL_FAILURE(changeEverythingThenFail(), "half way");
    EXPECT_NE(look(), before);
  }
  EXPECT_EQ(look(), before);
}

}  // namespace
