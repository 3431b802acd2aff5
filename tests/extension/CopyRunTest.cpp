/*
 * Follows copy commands from the host's call to the pasteboard and the HUD. The call only queues
 * the copy on the main queue, so each test sends a command with action() and calls settle() before
 * it looks at the result. The cases cover where the paths come from, which style a command writes,
 * and that queued work no longer depends on the call or the instance that started it.
 */
#include <gtest/gtest.h>

#include "platform/foundation/NSClassRegistry.h"
#include "tests/extension/ExtensionFixture.h"

namespace {

using CopyRunTest = ExtensionTest;

TEST_F(CopyRunTest, TheHostFindsThePrincipalClassByNameAndItWatchesTheWholeFileSystem) {
  auto principal = NSClassFromString("FinderSync");
  ASSERT_TRUE(principal);
  auto instance = std::dynamic_pointer_cast<FinderSync>(principal->make());
  ASSERT_TRUE(instance);
  EXPECT_EQ(FIFinderSyncController::defaultController()->directoryURLs(),
            std::set<NSURL>{NSURL::fileURLWithPath("/", true)});
  for (const char* action : {"copyPaths:", "copyPlain:", "copyShell:", "copyNames:"}) {
    EXPECT_TRUE(instance->respondsToSelector(action)) << action;
  }
  // Without this near miss, an instance that says yes to every selector would pass.
  EXPECT_FALSE(instance->respondsToSelector("copy:"));
}

TEST_F(CopyRunTest, UsesTheSelectionElseTheTargetedFolderElseAsksFinder) {
  struct Case {
    const char* what;
    FIFinderSyncRequest request;
    std::string expected;
    int finderCalls;
  };
  // An empty selection and no selection are different requests: this one carries a list with
  // nothing in it, while targetOnly leaves the list unset. Both must fall through to the target.
  FIFinderSyncRequest emptySelection = selecting({}, "/Users/demo/Folder");
  FIFinderSyncRequest targetOnly;
  targetOnly.targetedURL = NSURL::fileURLWithPath("/Users/demo/Target", true);
  // Finder has an answer ready in every case, so asking it needlessly would show in the call
  // count.
  finderSays({"/from/finder.txt"});
  const Case cases[] = {
      {"three items in order", selecting({"/c", "/a", "/b"}), "/c\n/a\n/b", 0},
      {"selection wins over target", selecting({"/x"}, "/target"), "/x", 0},
      {"empty selection, target", emptySelection, "/Users/demo/Folder", 0},
      {"no selection, target", targetOnly, "/Users/demo/Target", 0},
      {"duplicates kept", selecting({"/same", "/same"}), "/same\n/same", 0},
      {"folders lose their slash, root stays", selecting({"/tmp/dir/", "/"}), "/tmp/dir\n/", 0},
      {"percent escapes decoded", selecting({"/tmp/100% a#b"}), "/tmp/100% a#b", 0},
      {"neither", FIFinderSyncRequest{}, "/from/finder.txt", 1},
  };
  for (const Case& c : cases) {
    finderCalls_ = 0;
    // Clears the previous case's text, which would otherwise fail the check made before the queue
    // runs.
    NSPasteboard::generalPasteboard()->clearContents();
    action("copyPlain:", c.request);
    EXPECT_EQ(clipboard(), std::nullopt) << c.what << ": nothing before the main queue runs";
    settle();
    EXPECT_EQ(clipboard(), c.expected) << c.what;
    EXPECT_EQ(finderCalls_, c.finderCalls) << c.what;
  }
}

TEST_F(CopyRunTest, CopyPathsReadsTheSettingAtEachCommandAndTheOthersIgnoreIt) {
  FIFinderSyncRequest request = selecting({"/tmp/a b", "/tmp/c"});
  const std::pair<const char*, std::string> fixed[] = {{"copyPlain:", "/tmp/a b\n/tmp/c"},
                                                       {"copyShell:", "'/tmp/a b' /tmp/c"},
                                                       {"copyNames:", "a b\nc"}};
  // Going back to false shows that the setting is neither kept from the first command nor stuck
  // once it has been true.
  for (bool shell : {false, true, false}) {
    CopyPreferences::setDefaultCopyIsShell(shell);  // changed on disk between commands
    action("copyPaths:", request);
    settle();
    EXPECT_EQ(clipboard(), shell ? "'/tmp/a b' /tmp/c" : "/tmp/a b\n/tmp/c");
    for (const auto& [selector, text] : fixed) {
      action(selector, request);
      settle();
      EXPECT_EQ(clipboard(), text) << selector << " with the setting " << shell;
    }
  }
}

TEST_F(CopyRunTest, AQueuedCopyOutlivesTheInstanceAndShowsItsConfirmation) {
  action("copyPlain:", selecting({"/tmp/a"}));
  std::weak_ptr<FinderSync> weak = extension_;
  // Drops the fixture's reference while the copy is still queued, so the block must carry
  // everything it needs.
  extension_.reset();
  EXPECT_TRUE(weak.expired());  // the queued block does not hold the instance
  settle();
  EXPECT_EQ(clipboard(), "/tmp/a");
  ASSERT_EQ(huds_.size(), 1u);
  EXPECT_EQ(huds_[0].title, "Copied 1 Item");
  EXPECT_EQ(huds_[0].detail, "/tmp/a");
  EXPECT_EQ(huds_[0].tint, "systemGreenColor");
}

TEST_F(CopyRunTest, TwoQuickCommandsGiveTwoCopiesInOrder) {
  action("copyPlain:", selecting({"/first"}));
  action("copyNames:", selecting({"/second/name"}));
  // Both commands are queued before either runs. The clipboard keeps only the last text, so the
  // two recorded HUDs are what prove that the first copy was not dropped or given the second one's
  // selection.
  settle();
  EXPECT_EQ(clipboard(), "name");
  ASSERT_EQ(huds_.size(), 2u);
  EXPECT_EQ(huds_[0].detail, "/first");
  EXPECT_EQ(huds_[1].detail, "/second/name");
}

}  // namespace
