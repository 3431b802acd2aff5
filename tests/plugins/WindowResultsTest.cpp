// The results applied through the file manager's window, against a scripted window and compositor:
// the copy is offered only while the window has the keyboard, offered again when the compositor
// cancels it (a bounded number of times), given up after a bounded wait, and its panel shows only
// once the compositor has taken it; a copy given up shows no panel but a message.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/plugins/common/WindowResults.h"
#include "tests/support/TestSupport.h"

using namespace trovik_plugin;

namespace {

// What the window was asked to do, in order: "set <text>", "show <panel>", "alpha <panel>",
// "close <panel>", "failed", "text <panel>" (its words given to the window), "notify
// <summary>|<body>"; and "enter" where the keyboard comes back.
struct FakeWindow {
  bool keyboard = true;
  std::vector<std::string> log;
  enum class Answer { kLater, kCancel, kTake };
  Answer answer = Answer::kLater;  // the compositor's answer to each offer, at once, or later
  bool told = true;                // whether the toolkit tells assistive technology
  WindowResults* results = nullptr;

  ResultsWindow window() {
    ResultsWindow w;
    w.setClipboard = [this](std::shared_ptr<const std::string> text) {
      log.push_back("set " + *text);
      if (answer == Answer::kCancel) results->copyCancelled();
      if (answer == Answer::kTake) results->copyTaken();
      return true;
    };
    w.showPanel = [this](std::uint64_t panel, GBytes*, double, double, double, double, double,
                         double) { log.push_back("show " + std::to_string(panel)); };
    w.setPanelAlpha = [this](std::uint64_t panel, double) {
      log.push_back("alpha " + std::to_string(panel));
    };
    w.closePanel = [this](std::uint64_t panel) { log.push_back("close " + std::to_string(panel)); };
    w.hasKeyboard = [this] { return keyboard; };
    w.setPanelText = [this](std::uint64_t panel, const PanelText&) {
      log.push_back("text " + std::to_string(panel));
      return told;
    };
    w.notify = [this](const std::string& summary, const std::string& body) {
      log.push_back("notify " + summary + "|" + body);
    };
    w.copyFailed = [this](const std::string& message) {
      EXPECT_EQ(message, WindowResults::failureMessage());
      log.push_back("failed");
    };
    return w;
  }
};

enum class Step {
  kCopy,        // the service's ClipboardText ("a")
  kShow,        // the service's PanelShow for panel 7
  kAlpha,       // PanelAlpha for panel 7
  kClose,       // PanelClose for panel 7
  kLeave,       // the window loses the keyboard (nothing is told: the toolkit only answers)
  kEnter,       // the window gets the keyboard back, and says so
  kTaken,       // the compositor holds the offer
  kCancelled,   // the compositor cancels the offer
  kRefuseAll,   // from here the compositor cancels every offer at once
  kTakeAll,     // from here the compositor takes every offer at once
  kWaitForEnd,  // the main loop runs until nothing waits (the copy taken or given up)
  kText,        // the service's PanelText for panel 7 (a notification: "Copied 1 Item", "/tmp/a")
  kUntold,      // from here the toolkit tells assistive technology nothing
};

struct Case {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> expected;
};

using S = Step;

const Case kCases[] = {
    {"FocusedWindowShowsThePanelOnceTaken",
     {S::kCopy, S::kShow, S::kAlpha, S::kTaken, S::kAlpha, S::kClose},
     {"set a", "show 7", "alpha 7", "alpha 7", "close 7"}},
    // KWin's order: the menu's popup goes, the keyboard leaves, the copy is set in the gap and
    // cancelled, and only then does the keyboard come back to the window.
    {"LeaveSetCancelledEnterEndsWithTheCopySetAndThePanelAfter",
     {S::kCopy, S::kShow, S::kLeave, S::kCancelled, S::kAlpha, S::kEnter, S::kTaken, S::kClose},
     {"set a", "enter", "set a", "show 7", "alpha 7", "close 7"}},
    {"WithoutTheKeyboardTheCopyWaitsForIt",
     {S::kLeave, S::kCopy, S::kShow, S::kEnter, S::kTaken},
     {"enter", "set a", "show 7"}},
    {"CancelledWhileTheWindowClaimsTheKeyboardIsOfferedAgainAMomentLater",
     {S::kCopy, S::kShow, S::kCancelled, S::kTakeAll, S::kWaitForEnd},
     {"set a", "set a", "show 7"}},
    {"TheKeyboardNeverBackGivesAMessageAndNoPanel",
     {S::kLeave, S::kCopy, S::kShow, S::kAlpha, S::kWaitForEnd, S::kAlpha, S::kClose, S::kShow},
     {"failed", "show 7"}},
    {"RefusedEveryTimeIsOfferedABoundedNumberOfTimes",
     {S::kRefuseAll, S::kCopy, S::kShow, S::kWaitForEnd},
     {"set a", "set a", "set a", "set a", "failed"}},
    {"APanelWithoutACopyShowsAtOnce", {S::kShow, S::kClose}, {"show 7", "close 7"}},
    {"ThePanelsWordsGoToItsWindowBeforeItShowsOnceTheCopyIsTaken",
     {S::kCopy, S::kText, S::kShow, S::kTaken},
     {"set a", "text 7", "show 7"}},
    {"WhereTheToolkitTellsNobodyADesktopNotificationSaysThePanelsWordsOnce",
     {S::kUntold, S::kText, S::kShow, S::kText, S::kShow, S::kClose},
     {"text 7", "notify Copied 1 Item|/tmp/a", "show 7", "text 7", "show 7", "close 7"}},
    {"TheWordsOfACopyGivenUpAreNeverTold",
     {S::kUntold, S::kLeave, S::kCopy, S::kText, S::kShow, S::kWaitForEnd, S::kText, S::kShow},
     {"failed"}},
    {"ATakenOfferCancelledLaterIsNotOfferedAgain",
     {S::kCopy, S::kTaken, S::kCancelled, S::kShow},
     {"set a", "show 7"}},
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

class WindowResultsTest : public testing::TestWithParam<Case> {};

TEST_P(WindowResultsTest, Sequence) {
  const Case& c = GetParam();
  FakeWindow fake;
  CopyBounds bounds;
  bounds.waitMs = 300;  // short, for the cases that give up; the others never reach it
  bounds.retryDelayMs = 20;
  WindowResults results(fake.window(), bounds);
  fake.results = &results;
  GBytes* png = g_bytes_new_static("", 0);
  for (Step step : c.steps) {
    switch (step) {
      case S::kCopy:
        results.clipboardText(std::make_shared<const std::string>("a"));
        break;
      case S::kShow:
        results.panelShow(7, png, 0, 0, 10, 10, 1, 1);
        break;
      case S::kAlpha:
        results.panelAlpha(7, 0.5);
        break;
      case S::kClose:
        results.panelClose(7);
        break;
      case S::kLeave:
        fake.keyboard = false;
        break;
      case S::kEnter:
        fake.log.push_back("enter");
        fake.keyboard = true;
        results.keyboardEntered();
        break;
      case S::kTaken:
        results.copyTaken();
        break;
      case S::kCancelled:
        results.copyCancelled();
        break;
      case S::kRefuseAll:
        fake.answer = FakeWindow::Answer::kCancel;
        break;
      case S::kTakeAll:
        fake.answer = FakeWindow::Answer::kTake;
        break;
      case S::kText:
        results.panelText(7, PanelText{"notification", "Copied 1 Item", "/tmp/a"});
        break;
      case S::kUntold:
        fake.told = false;
        break;
      case S::kWaitForEnd:
        EXPECT_TRUE(testing_support::eventually([&] {
          g_main_context_iteration(nullptr, FALSE);
          return !results.copyPending();
        }));
        break;
    }
  }
  g_bytes_unref(png);
  EXPECT_EQ(fake.log, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowResultsTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
