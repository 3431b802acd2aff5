/*
 * Runs copyToClipboard against the simulated pasteboard and a real HUD object, then reads back
 * both the text placed and the panel's words. The fixture sets an English locale, the built bundle
 * and a reachable pasteboard; single tests change the locale or cut the pasteboard off.
 * Completions arrive through the main queue, so a test has to run the queue before it can expect
 * one. One test skips the copy and shows titles directly, to measure their width.
 */
#include "extension/Clipboard.h"

#include <gtest/gtest.h>

#include "hud/HUD.h"
#include "hud/HUDContent.h"
#include "platform/appkit/AppKit.h"
#include "platform/foundation/NSBundle.h"
#include "tests/support/MainQueueFixture.h"
#include "tests/support/TestSupport.h"
#include "text/Localized.h"

using namespace testing_support;

namespace {

// A missing or unreadable panel gives empty content, so a caller's comparison fails with a message
// instead of dereferencing null.
HUDContent shownOn(const std::shared_ptr<HUD>& hud) {
  auto panel = hud->panel();
  return panel ? readHUDContent(*panel).value_or(HUDContent{}) : HUDContent{};
}

class ClipboardTest : public MainQueueTest {
 protected:
  void SetUp() override {
    MainQueueTest::SetUp();
    NSBundle::setMainBundlePath(builtBundlePath());
    SimulatedDesktop::setPasteboardReachable(true);
  }
  void TearDown() override {
    // The switch is static and outlives the fixture, so it is put back even after a test that
    // turned it off.
    SimulatedDesktop::setPasteboardReachable(true);
    MainQueueTest::TearDown();
  }
  // Members are built in this order before SetUp runs, so the English locale is in place before
  // the HUD exists.
  ScopedEnv env_ = languageEnv("en_US.UTF-8");
  std::shared_ptr<HUD> hud_ = std::make_shared<HUD>();
  std::shared_ptr<NSPasteboard> pasteboard_ = NSPasteboard::generalPasteboard();
};

TEST_F(ClipboardTest, WritesTheTextAndConfirmsCountStyleAndFirstPath) {
  struct Case {
    PathList paths;
    CopyStyle style;
    std::string text, title, detail;
  };
  // One path is shown bare; several show the first between U+2068 and U+2069, then "and more".
  // Duplicates count separately: "/same" twice gives two lines and "Copied 2 Items".
  const Case cases[] = {
      {{"/tmp/a b"}, CopyStyle::shell, "'/tmp/a b'", "Copied 1 Item (Shell)", "/tmp/a b"},
      {{"/tmp/report.txt"},
       CopyStyle::names,
       "report.txt",
       "Copied 1 Item (Names)",
       "/tmp/report.txt"},
      {{"/a", "/b c", "/d"},
       CopyStyle::paths,
       "/a\n/b c\n/d",
       "Copied 3 Items",
       "\u2068/a\u2069 and more"},
      {{"/x y", "/z"},
       CopyStyle::shell,
       "'/x y' /z",
       "Copied 2 Items (Shell)",
       "\u2068/x y\u2069 and more"},
      {{"/same", "/same"},
       CopyStyle::names,
       "same\nsame",
       "Copied 2 Items (Names)",
       "\u2068/same\u2069 and more"},
      // A right-to-left override in a name stays inside the isolate around the path.
      {{"/tmp/\u202Eevil", "/b"},
       CopyStyle::paths,
       "/tmp/\u202Eevil\n/b",
       "Copied 2 Items",
       "\u2068/tmp/\u202Eevil\u2069 and more"},
  };
  for (const Case& c : cases) {
    pasteboard_->setData(NSData{"\x89PNG"}, NSPasteboardTypePNG);  // something else held before
    long before = pasteboard_->changeCount();
    int completions = 0;
    copyToClipboard(c.paths, c.style, hud_, [&] { ++completions; });
    // Equality of the whole list proves that the PNG type set above is gone, not merely joined by
    // text.
    EXPECT_EQ(pasteboard_->types(), std::vector<NSPasteboardType>{NSPasteboardTypeString});
    EXPECT_EQ(pasteboard_->stringForType(NSPasteboardTypeString), c.text);
    EXPECT_GT(pasteboard_->changeCount(), before);
    HUDContent shown = shownOn(hud_);
    EXPECT_EQ(shown.symbol, "checkmark.circle.fill");
    EXPECT_EQ(shown.title, c.title);
    EXPECT_EQ(shown.detail, c.detail);
    EXPECT_EQ(completions, 0);  // the HUD calls it when it goes
    // The extra microsecond carries the queue past 1.35 s, so rounding cannot leave a completion
    // due at that moment unrun.
    queue().runFor(1.1 + 0.25 + 1e-6);
    EXPECT_EQ(completions, 1);
  }
}

// Titles are one line: in every language the longest, with the largest count a person will see
// and the longer suffix, fits the panel's text column.
TEST_F(ClipboardTest, EveryLanguagesLongestTitleFitsTheColumn) {
  for (const char* language :
       {"en_US.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8", "es_ES.UTF-8", "ja_JP.UTF-8"}) {
    auto env = languageEnv(language);
    for (const char* suffix : {"style.shell.suffix", "style.names.suffix"}) {
      // Joined by hand, since a real copy would need 9,999,999 paths.
      std::string title = T("hud.copied.many", 9999999) + T(suffix);
      hud_->show("checkmark.circle.fill", title, std::string("/tmp/a"), 1.1);
      // Frames are read below, so layout has to be done first.
      hud_->panel()->layoutIfNeeded();
      std::optional<HUDViews> views = readHUDViews(*hud_->panel());
      ASSERT_TRUE(views);
      EXPECT_LE(views->column->frame().size.width, 230);
      EXPECT_FALSE(views->title->isTruncated())
          << language << ": " << title << " is " << views->title->intrinsicContentSize().width
          << " points wide";
    }
  }
}

TEST_F(ClipboardTest, TheManyTitleUsesTheUsersGrouping) {
  auto german = languageEnv("de_DE.UTF-8");
  // 1234 is large enough to need a group separator, and repeats of one path suffice because the
  // count ignores duplicates.
  PathList paths(1234, "/tmp/f");
  copyToClipboard(paths, CopyStyle::paths, hud_);
  EXPECT_EQ(shownOn(hud_).title, "1.234 kopiert");
}

TEST_F(ClipboardTest, AWriteThatDidNotTakeShowsNoConfirmationButStillCompletesOnce) {
  SimulatedDesktop::setPasteboardReachable(false);
  // Counted beforehand, so that a window created but never shown as the panel would also be
  // noticed.
  long windows = NSWindow::liveWindowCount();
  int completions = 0;
  copyToClipboard({"/tmp/a"}, CopyStyle::paths, hud_, [&] { ++completions; });
  EXPECT_EQ(hud_->panel(), nullptr);
  EXPECT_EQ(NSWindow::liveWindowCount(), windows);
  EXPECT_EQ(completions, 0);  // not from inside the call: on the main queue
  queue().runUntilIdle();
  EXPECT_EQ(completions, 1);
}

}  // namespace
