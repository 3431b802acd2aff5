/*
 * Checks what a copy command does when its request has neither selection nor target, so that
 * Finder must be asked by script. Each test sets the simulated Finder's reply, or has the event
 * system refuse, then sends a command and settles the main queue. A small interpreter can stand
 * behind the reply and run the script text actually sent, which tests the script's logic as well
 * as the handling of its answer. A run ends in a copy, in a warning followed by the Automation
 * settings, or in silence with the clipboard untouched.
 */
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

#include "tests/extension/ExtensionFixture.h"

namespace {

using FinderScriptTest = ExtensionTest;

// Takes any property list value, not just an integer, so that a test can also send an error number
// of the wrong type.
AppleEventReply errorReply(PlistValue number) {
  return {nullptr, NSDictionary{{NSAppleScriptErrorNumber, number}}};
}

// Finder running the script it is sent, statement by statement, over a selection and an insertion
// location of the test's own (POSIX paths, folders with their trailing slash, as Finder gives
// them). It knows the statements that asking Finder for its selection takes; any other, or one
// that only Finder understands outside its tell block, fails the test and answers as a script that
// cannot run (-2741).
class FinderRunningTheScript {
 public:
  FinderRunningTheScript(std::vector<std::string> selection, std::string insertion)
      : selection_(std::move(selection)), insertion_(std::move(insertion)) {}

  // Strips the indentation so that block() can match whole lines, runs them, and turns what the
  // script returned into a reply. Variables and the result stay in the object afterwards, so each
  // run needs a new one.
  AppleEventReply run(const std::string& source) {
    std::vector<std::string> lines;
    std::istringstream in(source);
    for (std::string line; std::getline(in, line);) {
      // For a line of spaces the search gives npos, which erases the whole line, and the next line
      // then drops it.
      line.erase(0, line.find_first_not_of(' '));
      if (!line.empty()) lines.push_back(line);
    }
    std::size_t at = 0;
    if (!block(lines, at, "") || at != lines.size()) return syntaxError("unended block");
    if (!result_) return syntaxError("nothing returned");
    auto list = NSAppleEventDescriptor::listDescriptor();
    // Index 0 appends, as in Cocoa, so the order is kept. An alias goes out as an integer, which
    // has no string: a script that forgot to take the POSIX path would leave that item out of the
    // copy and fail the test.
    for (const Item& item : *result_) {
      // An alias is an object specifier, not text.
      list->insertDescriptor(item.alias ? NSAppleEventDescriptor::descriptorWithInt32(0)
                                        : NSAppleEventDescriptor::descriptorWithString(item.text),
                             0);
    }
    return {list, std::nullopt};
  }

 private:
  // A file reference and its path as text hold the same string here; only the flag tells them
  // apart.
  struct Item {
    bool alias;
    std::string text;
  };
  using List = std::vector<Item>;

  // The failure is recorded here because the extension treats such an error silently, and the
  // reply alone might not reveal a script that cannot run.
  AppleEventReply syntaxError(const std::string& why) {
    ADD_FAILURE() << "Finder cannot run the script: " << why;
    return {nullptr, NSDictionary{{NSAppleScriptErrorNumber, std::int64_t{-2741}}}};
  }

  // Runs statements from `at` up to the `end` that closes the block (none at the top level).
  bool block(const std::vector<std::string>& lines, std::size_t& at, const std::string& end) {
    static const std::regex tell(R"re(tell application "Finder")re");
    static const std::regex selection(R"(set (\w+) to selection as alias list)");
    static const std::regex fallback(
        R"(if (\w+) is \{\} then set (\w+) to \{insertion location as alias\})");
    static const std::regex empty(R"(set (\w+) to \{\})");
    static const std::regex repeat(R"(repeat with (\w+) in (\w+))");
    static const std::regex append(R"(set end of (\w+) to POSIX path of (\w+))");
    static const std::regex give(R"(return (\w+))");
    std::smatch m;
    while (at < lines.size()) {
      const std::string& line = lines[at++];
      // Only the closing line this call waits for ends the block. At the top level there is none,
      // so a stray closing line falls through to the syntax error.
      if (!end.empty() && line == end) return true;
      if (std::regex_match(line, tell)) {
        inFinder_ = true;
        if (!block(lines, at, "end tell")) return false;
        inFinder_ = false;
      } else if (std::regex_match(line, m, selection) && inFinder_) {
        // Outside the tell block this statement fails the branch's condition, matches no later
        // pattern and ends as a syntax error.
        List items;
        for (const std::string& path : selection_) items.push_back({true, path});
        variables_[m[1]] = items;
      } else if (std::regex_match(line, m, fallback) && inFinder_) {
        if (variables_.at(m[1]).empty()) variables_[m[2]] = {{true, insertion_}};
      } else if (std::regex_match(line, m, empty)) {
        variables_[m[1]] = {};
      } else if (std::regex_match(line, m, repeat)) {
        const std::string name = m[1];
        // A copy, because the body may assign to or append to the list being walked.
        const List items = variables_.at(m[2]);
        // Each item starts again at the first line of the body. With the repeat at index 5, one
        // statement at 6 and the end at 7, every pass goes back to 6 and leaves `at` at 8. An
        // empty list makes no pass, so skip() has to move `at` there instead.
        std::size_t body = at;
        if (items.empty() && !skip(lines, at)) return false;
        for (const Item& item : items) {
          at = body;
          variables_[name] = {item};
          if (!block(lines, at, "end repeat")) return false;
        }
      } else if (std::regex_match(line, m, append)) {
        const List& of = variables_.at(m[2]);
        // Only a variable holding exactly one alias has a POSIX path here. Text or a longer list
        // returns false, which makes run() fail the test.
        if (of.size() != 1 || !of[0].alias) return false;
        variables_.at(m[1]).push_back({false, of[0].text});
      } else if (std::regex_match(line, m, give)) {
        // Records the value and reads on, so the lines after a return are still checked.
        result_ = variables_.at(m[1]);
      } else {
        syntaxError("\"" + line + "\"");
        return false;
      }
    }
    // Running out of lines is a proper end only at the top level; inside a block it means that the
    // closing line never came.
    return end.empty();
  }

  // Moves past the block that starts at `at`, running none of it.
  static bool skip(const std::vector<std::string>& lines, std::size_t& at) {
    // Depth starts at 1 for the block already entered. A nested repeat raises it to 2, its end
    // brings it back to 1, and the block's own end makes it 0, leaving `at` one line further. An
    // append begins with "set end of", so it is not taken for a closing line.
    for (int depth = 1; at < lines.size(); ++at) {
      const std::string& line = lines[at];
      if (line.rfind("end", 0) == 0) --depth;
      if (line.rfind("repeat ", 0) == 0 || line.rfind("tell ", 0) == 0) ++depth;
      if (depth == 0) {
        ++at;
        return true;
      }
    }
    return false;
  }

  std::vector<std::string> selection_;
  std::string insertion_;
  bool inFinder_ = false;
  // Every variable is a list, a loop variable being a list of one.
  std::map<std::string, List> variables_;
  // Stays unset until a return runs, which tells a script that returns an empty list from one that
  // returns nothing.
  std::optional<List> result_;
};

TEST_F(FinderScriptTest, RunByFinderTheScriptGivesTheSelectionElseTheInsertionLocation) {
  struct Case {
    const char* what;
    std::vector<std::string> selection;
    std::string expected;
  };
  // Folders come from the interpreter with a trailing slash and are expected on the clipboard
  // without it.
  const Case cases[] = {
      {"a selection",
       {"/Users/demo/b.txt", "/Users/demo/Folder/", "/Users/demo/a b"},
       "/Users/demo/b.txt\n/Users/demo/Folder\n/Users/demo/a b"},
      {"nothing selected", {}, "/Users/demo/Desktop"},
  };
  for (const Case& c : cases) {
    // Runs during settle(), after the fixture has stored the incoming source in lastScript_, so
    // the interpreter gets the script this very command sent.
    finderReplies([&] {
      return FinderRunningTheScript(c.selection, "/Users/demo/Desktop/").run(lastScript_);
    });
    int before = finderCalls_;
    action("copyPlain:");
    settle();
    EXPECT_EQ(finderCalls_, before + 1) << c.what;
    EXPECT_EQ(clipboard(), c.expected) << c.what;
  }
}

TEST_F(FinderScriptTest, FinderSelectionIsCopiedInFindersOrderWithFoldersNormalised) {
  finderSays({"/Users/demo/file.txt", "/Users/demo/Folder/"});
  action("copyShell:");
  EXPECT_EQ(finderCalls_, 0);  // the script runs on the main queue, not in the host's call
  settle();
  EXPECT_EQ(finderCalls_, 1);
  EXPECT_EQ(lastScript_, FinderSync::finderSelectionScriptSource());
  // Neither path needs quoting, so the shell style shows only in the space between them.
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
    // Both gates are opened again before each case, so the sandbox case is refused by the sandbox
    // alone and not by the decision left from the case before.
    AppleEventSystem::setAutomationDecision(0);
    AppleEventSystem::setSandboxTargets(std::nullopt);
    c.refuse();
    for (int attempt = 1; attempt <= 2; ++attempt) {
      // HUDs and opened URLs pile up over all attempts, so each attempt is measured by what it
      // adds.
      std::size_t hudsBefore = huds_.size();
      std::size_t openedBefore = NSWorkspace::sharedWorkspace()->openedURLs().size();
      action("copyPaths:");
      settle();
      ASSERT_EQ(huds_.size(), hudsBefore + 1) << c.what;
      const HUDContent& warning = huds_.back();
      EXPECT_EQ(warning.symbol, "exclamationmark.triangle.fill") << c.what;
      EXPECT_EQ(warning.tint, "systemOrangeColor") << c.what;
      EXPECT_EQ(warning.title, "Finder Access Needed") << c.what;
      EXPECT_EQ(warning.detail, "Let Trovik control Finder in Automation.") << c.what;
      auto opened = NSWorkspace::sharedWorkspace()->openedURLs();
      ASSERT_EQ(opened.size(), openedBefore + 1) << c.what;
      // The observer noted how many URLs were open when the HUD came forward. On the third attempt
      // that is 2, and 3 afterwards, which puts the warning before the settings.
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
  // Replaces the fixture's observer, which keeps only the content, and holds the window so that it
  // can be questioned after it has gone.
  NSWindow::setOrderFrontObserver([&](const std::shared_ptr<NSWindow>& w) { panel = w; });
  action("copyPaths:");
  settle();
  ASSERT_TRUE(panel);
  // By now settle() has moved the clock past the dismissal, so the time is taken from the panel,
  // whose last animation began when it started to go.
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
  // The number sent as text is that of a refusal, and must still not bring up the warning. The
  // reply with both a list and an error shows that the error wins: "/x" is not copied.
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
  // Set once for all cases: none may touch the clipboard, so a change made by one would also show
  // in those after it.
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
    // The integer stands between two strings, so the copy must step over it and go on, not stop
    // there.
    l->insertDescriptor(NSAppleEventDescriptor::descriptorWithInt32(2), 0);
    l->insertDescriptor(NSAppleEventDescriptor::descriptorWithString("/third/"), 0);
    return AppleEventReply{l, std::nullopt};
  });
  action("copyPlain:");
  settle();
  EXPECT_EQ(clipboard(), "/first\n/third");
}

TEST(FinderScriptDeathTest, AScriptObjectThatCannotBeMadeLeavesEveryRunSilent) {
  // This style starts the test program anew for the statement, where a plain fork would inherit a
  // script already made by an earlier test.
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
          // The queued block must run before scripting is turned on below, or the first attempt
          // would not meet the failure.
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
