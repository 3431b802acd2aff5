// Trovik in a real Dolphin (Qt 5) on Wayland: weston with its X11 backend on the private Xvfb,
// driven by xdotool there and photographed with xwd; the clipboard read back with wl-paste. Dolphin
// runs on Qt's Wayland platform with the build's plugin (QT_PLUGIN_PATH) and the service on the
// suite's own bus, which sends the results to Dolphin; Dolphin applies them through its own window.
// The menus open with the pointer (weston grants a Qt menu opened from the keyboard no popup) and
// are walked with the keys. Dolphin's own Copy (its text/uri-list) says in what order it hands
// over its selection; a real shell reads the shell-quoted text back.
//
// Dolphin's window is asked for the size of weston's output: a window that does not fit is placed
// at the top left of the work area, so that the view's empty part is where the suite clicks.
// Run as root (see DolphinSession) under scripts/with-desktop.sh scripts/with-wayland.sh.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/plugins/dolphin/DolphinSession.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaylandOutput.h"
#include "tests/wayland/WaylandDesktop.h"

using namespace testing_support;
using dolphin_test::DolphinSession;
using dolphin_test::kItems;
using dolphin_test::kNotUtf8;
using dolphin_test::pathsOfUriList;
using dolphin_test::shellWords;

namespace {

using Point = std::pair<int, int>;
using wayland_desktop::hostText;

// Trovik's two items, Copy Path and then Copy Path As, stand together in both of Dolphin's menus,
// as many items above the menu's end as the suite finds by their copy (see learnWhereTrovikIs):
// below them, Dolphin and KDE put items of their own (Properties; "Activities" where KDE's
// activity manager runs). Qt 5 on Wayland tells AT-SPI of no item of its later menus, so the
// items cannot be found by their titles there. In Copy Path As's submenu, its first item
// (Shell-Quoted Paths) has the keyboard when it opens.
int copyPathAsUps = 0;  // Ups from the menu's end to Copy Path As, found once Dolphin is up
int copyPathUps() {
  return copyPathAsUps + 1;
}

// A spot of Dolphin's view, on weston's output, where no item lies (the items fill its top rows).
constexpr Point kEmpty{800, 560};

void pointerTo(Point at) {
  testing_support::pointerOnOutput(at.first, at.second);
}

// Until weston's output stops changing (a panel that fades, a menu that closes).
bool stillScreen() {
  std::optional<Screenshot> last = screenOfOutput();
  return eventually([&] {
    std::optional<Screenshot> now = screenOfOutput();
    bool same = sameShot(now, last);
    last = std::move(now);
    return same;
  });
}

// Does `press`, then waits until the output changes (a menu opened); whether it did.
bool changesOn(const std::function<void()>& press) {
  std::optional<Screenshot> before = screenOfOutput();
  press();
  return eventually([&] { return !sameShot(screenOfOutput(), before); }, 5);
}

class DolphinWaylandTest : public ::testing::Test {
 protected:
  // Once for the test program, in the first test's set-up: a failure there fails that test (in
  // SetUpTestSuite it would only skip them).
  static void startDolphin() {
    ASSERT_TRUE(getenv("WAYLAND_DISPLAY") && getenv("TROVIK_OUTPUT_DISPLAY") &&
                getenv("XDG_RUNTIME_DIR"))
        << "run under scripts/with-desktop.sh scripts/with-wayland.sh";
    session_ = new DolphinSession;
    // The service reaches no X display (as in a session without Xwayland): only Dolphin's window
    // can apply the results.
    ASSERT_NO_FATAL_FAILURE(session_->prepare({"DISPLAY="}));
    std::string size =
        run(onOutput({"sh", "-c", "xdpyinfo | sed -n 's/.*dimensions: *\\([0-9x]*\\) .*/\\1/p'"}))
            .out;
    size = size.substr(0, size.find('\n'));
    session_->launch({"dolphin", "-qwindowgeometry", size.empty() ? "1280x800" : size,
                      "--new-window", session_->folder()},
                     {"QT_QPA_PLATFORM=wayland", "QT_PLUGIN_PATH=" TROVIK_QT_PLUGIN_DIR,
                      std::string("XDG_RUNTIME_DIR=") + getenv("XDG_RUNTIME_DIR")});
    // Dolphin is up and has listed the folder once its own Copy holds every item.
    ASSERT_TRUE(eventually([] { return clickAndSelectAllInDolphinsOrder().size() == kItems; }, 120))
        << "Dolphin did not open, or did not list the folder";
    ASSERT_TRUE(eventually(learnWhereTrovikIs, 90))
        << "no item of the folder's menu copies the folder's name as Names Only would";
    // The folder's Copy Path copies the folder (a menu without Trovik's items, whose request
    // missed the plugin's deadline, lands on one of Dolphin's submenus, closed again).
    ASSERT_TRUE(eventually(
        [] {
          if (!choose(kEmpty, copyPathUps())) return false;
          if (eventually([&] { return wlPaste() == session_->folder(); }, 3)) return true;
          keysOnOutput({"Escape", "Escape"});
          return false;
        },
        60))
        << "no Copy Path in Dolphin's menu";
  }

  static void TearDownTestSuite() {
    delete session_;
    session_ = nullptr;
  }

  void SetUp() override {
    if (!started_) {
      started_ = true;
      startDolphin();
      ready_ = !HasFailure();
    }
    ASSERT_TRUE(ready_) << "Dolphin's session did not start (see the first test)";
    ASSERT_TRUE(stillScreen());
  }

  // Selects everything and returns the paths in the order Dolphin hands them over (its own Copy),
  // each as the file system's bytes. The keys go once to Dolphin's view, which has the keyboard.
  static std::vector<std::string> selectAllInDolphinsOrder() {
    keysOnOutput({"ctrl+a", "ctrl+c"});
    std::vector<std::string> paths;
    eventually([&] {
      paths = pathsOfUriList(wlPaste("text/uri-list"));
      return paths.size() == kItems;
    });
    return paths;
  }

  // The same after a click in the view, again until Dolphin has it all: wl-paste takes the
  // keyboard for a moment (weston offers no other way to read the clipboard), and Dolphin may not
  // have it back by now.
  static std::vector<std::string> clickAndSelectAllInDolphinsOrder() {
    std::vector<std::string> paths;
    eventually([&] {
      testing_support::pointerOnOutput(kEmpty.first, kEmpty.second, 1);
      keysOnOutput({"ctrl+a", "ctrl+c"});
      paths = pathsOfUriList(wlPaste("text/uri-list"));
      return paths.size() == kItems;
    });
    return paths;
  }

  // Where a selected item shows on weston's output (its label, in the selection's blue).
  static std::optional<Point> aSelectedItem() {
    std::optional<Screenshot> shot = screenOfOutput();
    if (!shot) return std::nullopt;
    for (int y = 0; y < shot->height; y += 2)
      for (int x = 0; x + 4 < shot->width; x += 2)
        if (selectionBlue(shot->at(x, y)) && selectionBlue(shot->at(x + 4, y)))
          return Point{x + 2, y};
    return std::nullopt;
  }

  // Finds Copy Path As by its copy: in the folder's menu, the submenu whose second item copies the
  // folder's name, which no item of Dolphin's or KDE's copies. The items tried on the way are the
  // submenus that stand below Trovik's (Right opens them, Down and Return choose in them, Escape
  // closes them); Dolphin loads the plugin with its first menu, whose request may miss the
  // plugin's deadline (the menu then shows without Trovik's items, as it should), so a try that
  // finds nothing is made again.
  static bool learnWhereTrovikIs() {
    const std::string folder = session_->folder();
    const std::string name = folder.substr(folder.rfind('/') + 1);
    for (int ups = 2; ups <= 4; ++ups) {
      if (!choose(kEmpty, ups, 1)) {
        keysOnOutput({"Escape", "Escape"});
        stillScreen();
        continue;
      }
      if (eventually([&] { return wlPaste() == name; }, 3)) {
        copyPathAsUps = ups;
        return true;
      }
      keysOnOutput({"Escape", "Escape", "Escape"});
      stillScreen();
    }
    return false;
  }

  // Right-clicks at `at` for the contextual menu and walks up from its bottom to an item;
  // `submenuDowns` walks on into that item's submenu. False when no menu opened.
  static bool choose(Point at, int ups, std::optional<int> submenuDowns = std::nullopt) {
    pointerTo(at);
    stillScreen();  // the pointer drawn where it stops: the click's change is the menu
    if (!changesOn([] { run(onOutput({"xdotool", "click", "3"})); })) return false;
    keysOnOutput(std::vector<std::string>(static_cast<std::size_t>(ups), "Up"));
    if (submenuDowns) {
      if (!changesOn([] { keysOnOutput({"Right"}); })) return false;
      if (*submenuDowns > 0)
        keysOnOutput(std::vector<std::string>(static_cast<std::size_t>(*submenuDowns), "Down"));
    }
    keysOnOutput({"Return"});
    return true;
  }

  // What lands on the clipboard next (it changes from `before`), and that both of its types hold
  // the same bytes.
  static std::string nextClipboard(const std::string& before) {
    std::string now;
    EXPECT_TRUE(eventually([&] {
      now = wlPaste();
      return now != before && !now.empty();
    })) << "the clipboard did not change";
    EXPECT_EQ(wlPaste("text/plain"), now);
    return now;
  }

  static inline DolphinSession* session_ = nullptr;
  static inline bool started_ = false, ready_ = false;
};

TEST_F(DolphinWaylandTest, CopyPathAndEachStyleCopyTheSelectionInDolphinsOrderAsBytes) {
  std::vector<std::string> paths = clickAndSelectAllInDolphinsOrder();
  ASSERT_EQ(paths.size(), kItems);
  for (const auto& [read, bytes] : kNotUtf8) {
    EXPECT_EQ(std::count(paths.begin(), paths.end(), session_->folder() + "/" + bytes), 1) << bytes;
  }
  std::optional<Point> item = aSelectedItem();
  ASSERT_TRUE(item) << "no selected item on screen";
  struct Case {
    const char* what;
    int ups;
    std::optional<int> submenuDowns;
    const char* action;  // trovik-host's for the same text
  };
  const Case cases[] = {
      {"Copy Path", copyPathUps(), std::nullopt, "copyPaths:"},
      {"Copy Path As > Shell-Quoted Paths", copyPathAsUps, 0, "copyShell:"},
      {"Copy Path As > Names Only", copyPathAsUps, 1, "copyNames:"},
  };
  // The clipboard holds Dolphin's own Copy now; each of ours replaces the last.
  std::string before = wlPaste();
  pointerTo(*item);
  ASSERT_TRUE(stillScreen());
  // Where the panel shows, below the pointer, as it is without one: each case waits for the last
  // one's panel to go, so that no fading panel passes for a menu opening.
  const std::optional<Screenshot> rest = screenOfOutput();
  ASSERT_TRUE(rest);
  auto panelGone = [&, x = item->first, y = item->second] {
    std::optional<Screenshot> now = screenOfOutput();
    if (!now) return false;
    for (int py = y + 30; py < std::min(y + 90, now->height); py += 3)
      for (int px = std::max(0, x - 150); px < std::min(x + 150, now->width); px += 3)
        if (!(now->at(px, py) == rest->at(px, py))) return false;
    return true;
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(eventually(panelGone)) << "the panel stayed";
    ASSERT_TRUE(choose(*item, c.ups, c.submenuDowns)) << c.what << ": no menu";
    std::string now = nextClipboard(before);
    before = now;
    EXPECT_EQ(now, hostText(c.action, paths)) << c.what;
    // And a real shell reads the shell-quoted paths back.
    if (std::string(c.action) == "copyShell:") {
      EXPECT_EQ(shellWords(now), paths) << now;
    }
  }
}

TEST_F(DolphinWaylandTest, TwentyCopiesInARowAllReachTheClipboard) {
  // The folder's menu: Copy Path and Names Only in turn, so that each copy differs from the last.
  const std::string folder = hostText("copyPaths:", {session_->folder()}),
                    name = hostText("copyNames:", {session_->folder()});
  int lost = 0;
  std::string failures;
  for (int i = 0; i < 20 && lost < 3; ++i) {  // three lost tell enough (each costs ten seconds)
    const bool plain = i % 2 == 0;
    const std::string& expected = plain ? folder : name;
    ASSERT_TRUE(stillScreen());
    bool chosen = plain ? choose(kEmpty, copyPathUps()) : choose(kEmpty, copyPathAsUps, 1);
    std::string now;
    if (chosen && eventually([&] { return (now = wlPaste()) == expected; }, 10)) continue;
    ++lost;
    failures += "[copy " + std::to_string(i + 1) + " lost: \"" + now + "\"]";
    keysOnOutput({"Escape", "Escape"});
  }
  EXPECT_EQ(lost, 0) << failures;
}

TEST_F(DolphinWaylandTest, ThePanelShowsBesideThePointerAndGoesAndDolphinKeepsTheKeyboard) {
  auto [x, y] = kEmpty;
  // Dark, centred under the pointer, 24 points below it, where Dolphin's view is white; then gone.
  auto panelAt = [x = x, y = y](const Screenshot& s) {
    return s.at(x, y + 24 + 36).r < 70 && s.at(x - 130, y + 24 + 36).r < 70 &&
           s.at(x + 130, y + 24 + 36).r < 70;
  };
  // The folder's menu (Dolphin keeps the keyboard for the view) and nothing of wl-paste's until
  // the keys are pressed.
  ASSERT_TRUE(choose(kEmpty, copyPathUps()));
  EXPECT_TRUE(eventually([&] {
    auto shot = screenOfOutput();
    return shot && panelAt(*shot);
  })) << "no panel beside the pointer";
  // While it shows, Dolphin has the keyboard: its own Copy of everything replaces ours (the copy
  // reached the clipboard before the panel showed).
  EXPECT_EQ(selectAllInDolphinsOrder().size(), kItems);
  EXPECT_TRUE(eventually([&] {
    auto shot = screenOfOutput();
    return shot && !panelAt(*shot);
  })) << "the panel stayed";
}

}  // namespace
