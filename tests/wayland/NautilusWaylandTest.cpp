// Trovik in a real Nautilus (GTK 4) on Wayland: weston with its X11 backend on the private Xvfb,
// driven by xdotool there and photographed with xwd; the clipboard read back with wl-paste.
// Nautilus runs with the build's plugin in its extension folder (scripts/with-extension-folder.sh)
// and the service from the build tree on the session bus, which sends the results to Nautilus;
// Nautilus applies them through its own window.
#include <gtest/gtest.h>
#include <unistd.h>

#include <glib.h>

#include <algorithm>
#include <tuple>
#include <utility>

#include "tests/support/Screenshot.h"
#include "tests/support/TestSupport.h"
#include "tests/wayland/WaylandDesktop.h"

using namespace testing_support;
using namespace wayland_desktop;

namespace {

using Point = std::pair<int, int>;

class NautilusWaylandTest : public ::testing::Test {
 protected:
  // Once for the test program, from the first test's SetUp (see startedOnce).
  static void startSuite() {
    ASSERT_TRUE(getenv("WAYLAND_DISPLAY") && getenv("TROVIK_OUTPUT_DISPLAY"))
        << "run under scripts/with-desktop.sh scripts/with-wayland.sh";
    ASSERT_EQ(getuid(), 0u) << "the module folder is bound over Nautilus's, which needs root";
    home_ = new TempDir;
    folder_ = new TempDir;
    for (const char* name : {"alpha", "beta b", "it's"}) writeFile(*folder_ / name, "");
    std::string script =
        "\"$1\" </dev/null >/dev/null 2>&1 &"
        " exec \"$2\" \"$3\" \"$4\" -- nautilus --new-window \"$5\"";
    std::vector<std::string> args = {
        "/bin/sh",
        "-c",
        script,
        "sh",
        TROVIK_SERVICE,
        std::string(TROVIK_SOURCE_DIR) + "/scripts/with-extension-folder.sh",
        TROVIK_NAUTILUS_EXTENSIONS_DIR,
        TROVIK_NAUTILUS_MODULE,
        folder_->path()};
    std::vector<std::string> env = environmentWithout([](const std::string& name) {
      return name == "HOME" || name == "GDK_BACKEND" || name == "GSK_RENDERER" ||
             name == "NO_AT_BRIDGE" || name.rfind("SUDO_", 0) == 0;
    });
    for (const char* e : {"GDK_BACKEND=wayland", "GSK_RENDERER=cairo"}) env.push_back(e);
    for (const std::string& e : accessibleEnvironment()) env.push_back(e);
    env.push_back("HOME=" + home_->path());
    group_ = spawnGroup(args, env);
    ASSERT_GT(group_, 0);
    // The service has loaded the extension, so that the first menu does not miss the plugin's
    // deadline (it would show without Trovik's items).
    ASSERT_TRUE(serviceAnswersMenus()) << "the service never answered";
    walker_ = new MenuWalker(
        [] {
          testing_support::pointerOnOutput(click_.first, click_.second, 1);
          keys({"ctrl+a"});
          testing_support::pointerOnOutput(pointer_.first, pointer_.second);
        },
        [] { keys({"shift+F10"}); }, panelAt);
    // Nautilus is up once a menu opens in its window; its first Copy Path reaches the clipboard.
    ASSERT_TRUE(eventually(
        [] {
          if (!findTheWindow()) return false;
          testing_support::pointerOnOutput(click_.first, click_.second, 1);
          testing_support::pointerOnOutput(pointer_.first, pointer_.second);
          auto before = atRest();
          keys({"shift+F10"});
          bool menu = atRestAfterChange(before).has_value();
          keys({"Escape"});
          return menu;
        },
        120))
        << "Nautilus did not open";
    // Where the window stays: a new window may show before it takes its size.
    ASSERT_TRUE(eventually(findTheWindow)) << "Nautilus's window is not found";
    ASSERT_TRUE(
        walker_->copyWith(copyPathItem(), [](const std::string& now) { return !now.empty(); }))
        << "Nautilus's menu has no Copy Path: " << walker_->lastFailure();
  }
  void SetUp() override {
    ASSERT_TRUE(testing_support::startedOnce(&startSuite)) << "the suite could not start";
  }

  static void TearDownTestSuite() {
    stopGroup(group_);
    delete walker_;
    delete folder_;
    delete home_;
  }

  // A click in the view (at click_), everything selected, the pointer in the side pane (at
  // pointer_), then the contextual menu from the keyboard, walked to the item that `steps` find.
  // The clipboard once `arrived` holds for it.
  static std::optional<std::string> copyWith(
      const std::vector<std::string>& steps,
      const std::function<bool(const std::string&)>& arrived) {
    return walker_->copyWith(steps, arrived);
  }

  // The panel: dark, centred under the pointer, 24 points below it.
  static bool panelAt(const Screenshot& s) {
    auto [x, y] = pointer_;
    return s.at(x, y + 24 + 36).r < 70 && s.at(x - 130, y + 24 + 36).r < 70 &&
           s.at(x + 130, y + 24 + 36).r < 70;
  }

  // A text's lines, in order.
  static std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
      std::size_t end = text.find('\n', start);
      lines.push_back(text.substr(start, end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return lines;
  }

  // A text's lines, sorted.
  static std::vector<std::string> sortedLines(const std::string& text) {
    std::vector<std::string> lines = linesOf(text);
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  // Two spots of Nautilus's window, on a screenshot of it: one in its view where no icon lies,
  // for the click that gives the view the keyboard, and one in its side pane below its places,
  // where the pointer waits while a menu is walked (a GTK 4 menu takes the item under the pointer
  // for the chosen one, and Nautilus's menu opens below the icons, in the view) and where the
  // panel shows below it. weston places a new window where it likes, so the window is found as the
  // white of its content (view and side pane, below the header bar; weston's background and panel
  // are darker): the three icons fill the view's top row, the side pane is 240 points wide.
  static std::optional<std::pair<Point, Point>> spotsOfTheWindow(const Screenshot& s) {
    auto white = [&](int x, int y) {
      Rgb p = s.at(x, y);
      return p.r >= 245 && p.g >= 245 && p.b >= 245;
    };
    int top = -1, bottom = -1, left = s.width, right = -1;
    for (int y = 0; y < s.height; y += 2) {
      int count = 0, first = -1, last = -1;
      for (int x = 0; x < s.width; x += 2)
        if (white(x, y)) {
          ++count;
          if (first < 0) first = x;
          last = x;
        }
      if (count < 200) continue;  // a row of the window has some 400 white pixels at least
      if (top < 0) top = y;
      bottom = y;
      left = std::min(left, first);
      right = std::max(right, last);
    }
    if (top < 0 || bottom - top < 300 || right - left < 600) return std::nullopt;
    return std::pair{Point{left + (right - left) * 55 / 100, top + (bottom - top) * 2 / 3},
                     Point{left + 170, top + (bottom - top) / 2}};
  }

  // The spots of the window, on the screen once it has stayed the same for a second.
  static bool findTheWindow() {
    auto shot = atRest(screen(), 1);
    auto spots = shot ? spotsOfTheWindow(*shot) : std::nullopt;
    if (spots) std::tie(click_, pointer_) = *spots;
    return spots.has_value();
  }

  // In Nautilus's view away from its icons, and in its side pane below its places (found once
  // its window shows).
  static inline Point click_{640, 300}, pointer_{640, 300};
  static inline TempDir *home_ = nullptr, *folder_ = nullptr;
  static inline int group_ = 0;
  static inline MenuWalker* walker_ = nullptr;
};

// Nautilus's order of the selection is its own: the lines are compared as sets, each exactly.
TEST_F(NautilusWaylandTest, CopyPathAndEachStyleReadBackExactlyThroughTheCompositor) {
  std::vector<std::string> paths, names;
  for (const char* name : {"alpha", "beta b", "it's"}) {
    paths.push_back(*folder_ / name);
    names.push_back(name);
  }
  struct Case {
    const char* what;
    std::vector<std::string> steps;
    std::optional<std::vector<std::string>> lines;  // none: a real shell reads it back, below
  };
  const Case cases[] = {
      {"Copy Path As > Names Only", copyPathAsItem("Names Only"), names},
      {"Copy Path", copyPathItem(), paths},
      {"Copy Path As > Shell-Quoted Paths", copyPathAsItem("Shell-Quoted Paths"), std::nullopt},
  };
  // The suite's first Copy Path is on the clipboard now; each of ours replaces the last.
  std::string before = wlPaste();
  for (const Case& c : cases) {
    std::optional<std::string> copied =
        copyWith(c.steps, [&](const std::string& now) { return now != before && !now.empty(); });
    ASSERT_TRUE(copied) << c.what << ": " << walker_->lastFailure();
    std::string now = *copied;
    before = now;
    EXPECT_EQ(wlPaste("text/plain"), now) << c.what;
    // The selection in the order Nautilus handed it over, as the copy shows it: trovik-host's
    // text for that order is the copy, byte for byte.
    std::vector<std::string> inOrder;
    if (!c.lines) {
      ProcessResult words =
          run({"sh", "-c", "eval \"set -- $1\"; printf '%s\\n' \"$@\"", "sh", now});
      std::string out = words.out.substr(0, words.out.size() - 1);
      EXPECT_EQ(sortedLines(out), paths) << now;
      EXPECT_EQ(now.find('\n'), std::string::npos) << now;
      inOrder = linesOf(out);
      EXPECT_EQ(now, hostText("copyShell:", inOrder)) << c.what;
    } else {
      EXPECT_EQ(sortedLines(now), *c.lines) << c.what << ": " << now;
      for (const std::string& line : linesOf(now))
        inOrder.push_back(line.front() == '/' ? line : *folder_ / line);
      EXPECT_EQ(now, hostText(c.lines == paths ? "copyPaths:" : "copyNames:", inOrder)) << c.what;
    }
  }
}

TEST_F(NautilusWaylandTest, TwentyCopiesInARowAllReachTheClipboard) {
  std::vector<std::string> paths, names;
  for (const char* name : {"alpha", "beta b", "it's"}) {
    paths.push_back(*folder_ / name);
    names.push_back(name);
  }
  int lost = walker_->lostCopies(
      {{copyPathItem(), [&](const std::string& now) { return sortedLines(now) == paths; }},
       {copyPathAsItem("Names Only"),
        [&](const std::string& now) { return sortedLines(now) == names; }}},
      20);
  EXPECT_EQ(lost, 0) << walker_->lastFailure();
}

TEST_F(NautilusWaylandTest, ThePanelShowsBesideThePointerAndGoesAndNautilusKeepsTheKeyboard) {
  // Nothing reads the clipboard until the keys have gone to Nautilus: a Wayland client that does
  // takes the keyboard focus.
  ASSERT_TRUE(walker_->panelAfterWalk(copyPathItem()))
      << "no panel beside the pointer " << walker_->lastFailure();
  // While it shows, Nautilus has the keyboard: its own Copy (a URI list, which ours is not) works
  // from the keys.
  keys({"ctrl+c"});
  EXPECT_TRUE(eventually([] {
    return run({"wl-paste", "--list-types"}).out.find("text/uri-list") != std::string::npos;
  })) << "Nautilus's own Copy did not arrive";
  EXPECT_TRUE(eventually([&] {
    auto shot = screen();
    return shot && !panelAt(*shot);
  })) << "the panel stayed";
}

}  // namespace
