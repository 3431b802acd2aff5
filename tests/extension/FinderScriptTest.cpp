#include <gtest/gtest.h>

#include "tests/extension/ExtensionFixture.h"

namespace {

using FinderScriptTest = ExtensionTest;

AppleEventReply errorReply(PlistValue number) {
  return {nullptr, NSDictionary{{NSAppleScriptErrorNumber, number}}};
}

TEST(FinderScriptSource, IsNineLinesAnd231Characters) {
  const std::string& source = FinderSync::finderSelectionScriptSource();
  EXPECT_EQ(source.size(), 231u);
  EXPECT_EQ(std::count(source.begin(), source.end(), '\n'), 8);
  EXPECT_NE(source.back(), '\n');
  EXPECT_EQ(source.rfind("tell application \"Finder\"\n    set sel", 0), 0u);
  EXPECT_NE(source.find("\n    if sel is {} then set sel to {insertion location as alias}\n"),
            std::string::npos);
  EXPECT_NE(source.find("\n    set end of out to POSIX path of a\n"), std::string::npos);
}

TEST_F(FinderScriptTest, FinderSelectionIsCopiedInFindersOrderWithFoldersNormalised) {
  finderSays({"/Users/demo/file.txt", "/Users/demo/Folder/"});
  action("copyShell:");
  EXPECT_EQ(finderCalls_, 0);  // the script runs on the main queue, not in the host's call
  settle();
  EXPECT_EQ(finderCalls_, 1);
  EXPECT_EQ(lastScript_, FinderSync::finderSelectionScriptSource());
  EXPECT_EQ(clipboard(), "/Users/demo/file.txt /Users/demo/Folder");
  ASSERT_EQ(huds_.size(), 1u);
  EXPECT_EQ(huds_[0].title, "Copied 2 Items (Shell)");
  EXPECT_EQ(huds_[0].detail, "\u2068/Users/demo/file.txt\u2069 and more");
}

// The user refusing automation, and the sandbox refusing a target its entitlement does not name,
// look the same to the extension: a warning, then the Automation settings, on every attempt.
TEST_F(FinderScriptTest, ARefusalWarnsFirstAndThenOpensTheAutomationSettingsEveryTime) {
  struct Case {
    const char* what;
    std::function<void()> refuse;
  };
  const Case cases[] = {
      {"the user refused", [] { AppleEventSystem::setAutomationDecision(errAEEventNotPermitted); }},
      {"the sandbox does not name Finder",
       [] { AppleEventSystem::setSandboxTargets(std::set<std::string>{"com.example.other"}); }},
  };
  NSPasteboard::generalPasteboard()->setString("before", NSPasteboardTypeString);
  for (const Case& c : cases) {
    AppleEventSystem::setAutomationDecision(0);
    AppleEventSystem::setSandboxTargets(std::nullopt);
    c.refuse();
    for (int attempt = 1; attempt <= 2; ++attempt) {
      std::size_t hudsBefore = huds_.size();
      std::size_t openedBefore = NSWorkspace::sharedWorkspace()->openedURLs().size();
      action("copyPaths:");
      settle();
      ASSERT_EQ(huds_.size(), hudsBefore + 1) << c.what;
      const HUDContent& warning = huds_.back();
      EXPECT_EQ(warning.symbol, "exclamationmark.triangle.fill") << c.what;
      EXPECT_EQ(warning.tint, "systemOrangeColor") << c.what;
      EXPECT_EQ(warning.title, "Finder Access Needed") << c.what;
      EXPECT_EQ(warning.detail,
                "Let Trovik control Finder in Automation.")
          << c.what;
      auto opened = NSWorkspace::sharedWorkspace()->openedURLs();
      ASSERT_EQ(opened.size(), openedBefore + 1) << c.what;
      EXPECT_EQ(urlsOpenedBeforeHUD_.back(), openedBefore) << c.what;  // the HUD first
      EXPECT_EQ(opened.back().absoluteString(),
                "x-apple.systempreferences:com.apple.preference.security?Privacy_Automation")
          << c.what;
    }
  }
  EXPECT_EQ(finderCalls_, 0);  // refused before Finder saw anything
  EXPECT_EQ(clipboard(), "before");
}

TEST_F(FinderScriptTest, TheWarningStaysThreeSeconds) {
  AppleEventSystem::setAutomationDecision(errAEEventNotPermitted);
  double start = now();
  std::shared_ptr<NSWindow> panel;
  NSWindow::setOrderFrontObserver([&](const std::shared_ptr<NSWindow>& w) { panel = w; });
  action("copyPaths:");
  settle();
  ASSERT_TRUE(panel);
  EXPECT_NEAR(*panel->lastAnimationStart() - start, 3.0, 1e-9);
}

TEST_F(FinderScriptTest, OtherOutcomesEndSilently) {
  struct Case {
    const char* what;
    std::function<AppleEventReply()> reply;
  };
  auto list = [](std::vector<std::shared_ptr<NSAppleEventDescriptor>> items) {
    auto l = NSAppleEventDescriptor::listDescriptor();
    for (auto& i : items) l->insertDescriptor(i, 0);
    return l;
  };
  const Case cases[] = {
      {"another error number", [] { return errorReply(std::int64_t{-1728}); }},
      {"an error without a number",
       [] {
         return AppleEventReply{nullptr, NSDictionary{}};
       }},
      {"a number that is not an integer", [] { return errorReply(std::string("-1743")); }},
      {"an error with a result as well",
       [&] {
         return AppleEventReply{list({NSAppleEventDescriptor::descriptorWithString("/x")}),
                                NSDictionary{{NSAppleScriptErrorNumber, std::int64_t{-1708}}}};
       }},
      {"neither result nor error", [] { return AppleEventReply{}; }},
      {"an empty list",
       [&] {
         return AppleEventReply{list({}), std::nullopt};
       }},
      {"no item with a string",
       [&] {
         return AppleEventReply{list({NSAppleEventDescriptor::descriptorWithInt32(7)}),
                                std::nullopt};
       }},
  };
  NSPasteboard::generalPasteboard()->setString("before", NSPasteboardTypeString);
  for (const Case& c : cases) {
    finderReplies(c.reply);
    action("copyPaths:");
    settle();
    EXPECT_EQ(clipboard(), "before") << c.what;
    EXPECT_TRUE(huds_.empty()) << c.what;
    EXPECT_TRUE(NSWorkspace::sharedWorkspace()->openedURLs().empty()) << c.what;
  }
}

TEST_F(FinderScriptTest, ItemsWithoutAStringAreSkipped) {
  finderReplies([] {
    auto l = NSAppleEventDescriptor::listDescriptor();
    l->insertDescriptor(NSAppleEventDescriptor::descriptorWithString("/first"), 0);
    l->insertDescriptor(NSAppleEventDescriptor::descriptorWithInt32(2), 0);
    l->insertDescriptor(NSAppleEventDescriptor::descriptorWithString("/third/"), 0);
    return AppleEventReply{l, std::nullopt};
  });
  action("copyPlain:");
  settle();
  EXPECT_EQ(clipboard(), "/first\n/third");
}

TEST(FinderScriptDeathTest, AScriptObjectThatCannotBeMadeLeavesEveryRunSilent) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In a fresh process, so that the script is made (or not) for the first time there.
  EXPECT_EXIT(
      {
        DispatchQueue::main().useVirtualClock();
        AppleEventSystem::setScriptingAvailable(false);
        int calls = 0;
        AppleEventSystem::registerApplication("Finder", "com.apple.finder",
                                              [&](const std::string&) {
                                                ++calls;
                                                return AppleEventReply{};
                                              });
        auto extension = std::make_shared<FinderSync>();
        for (int i = 0; i < 2; ++i) {
          extension->performSelector("copyPlain:", nullptr);
          DispatchQueue::main().runUntilIdle();
          AppleEventSystem::setScriptingAvailable(true);  // too late: never made again
        }
        bool silent =
            calls == 0 && !NSPasteboard::generalPasteboard()->stringForType(NSPasteboardTypeString);
        std::exit(silent ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
