// Trovik in a real Dolphin, end to end: scripts/try.sh opens a folder with the plugin loaded from
// the build tree (QT_PLUGIN_PATH, on X11 through Qt's xcb platform); the keyboard selects and
// opens the contextual menus; xclip reads the CLIPBOARD; Dolphin's own Copy (its text/uri-list)
// says in what order Dolphin hands over its selection; a real shell reads the shell-quoted text
// back. Names whose bytes are not UTF-8 reach Dolphin as U+FFFD: the copy must hold the bytes.
//
// Run as root under scripts/with-desktop.sh: the suite works in a mount namespace of its own,
// where a fresh folder stands in for the user's home (the extension reads its settings there), and
// on a session bus of its own that starts the build's service by activation inside that namespace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>

#include "tests/plugins/dolphin/DolphinSession.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestSupport.h"

using namespace testing_support;
using dolphin_test::DolphinSession;
using dolphin_test::joined;
using dolphin_test::kItems;
using dolphin_test::kNotUtf8;
using dolphin_test::pathsOfUriList;
using dolphin_test::shellWords;

namespace {

void keys(std::vector<std::string> names) {
  names.insert(names.begin(), {"xdotool", "key", "--delay", "60"});
  run(names);
}

std::string clipboard(const std::string& target = "UTF8_STRING") {
  return run({"xclip", "-o", "-selection", "clipboard", "-t", target}).out;
}

class DolphinTest : public ::testing::Test {
 protected:
  // Once for the test program, from the first test's SetUp (see startedOnce).
  static void startSuite() {
    ASSERT_TRUE(std::getenv("DISPLAY") && *std::getenv("DISPLAY"))
        << "run under scripts/with-desktop.sh";
    session_ = new DolphinSession;
    ASSERT_NO_FATAL_FAILURE(session_->prepare());
    // Through scripts/try.sh, as a user would try it (the build is there already).
    session_->launch(
        {std::string(TROVIK_SOURCE_DIR) + "/scripts/try.sh", "dolphin", session_->folder()},
        {"QT_QPA_PLATFORM=xcb", "TROVIK_NO_BUILD=1", "TROVIK_BUILD_DIR=" TROVIK_BUILD_DIR});
    ASSERT_TRUE(eventually(
        [] {
          window_ = run({"xdotool", "search", "--onlyvisible", "--class", "dolphin"}).out;
          return !window_.empty();
        },
        120))
        << "Dolphin did not open";
    window_ = window_.substr(0, window_.find('\n'));
    // Until Dolphin has listed the folder (a key pressed before would cancel the listing).
    run({"xdotool", "windowfocus", "--sync", window_});
    ASSERT_EQ(selectAllInDolphinsOrder().size(), kItems) << "Dolphin did not list the folder";
    warmUp();
  }

  static void TearDownTestSuite() {
    delete session_;
    session_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(testing_support::startedOnce(&startSuite)) << "the suite could not start";
    clickWhereNoItemIs();
  }

  // The view has the keyboard and the pointer, with nothing selected.
  static void clickWhereNoItemIs() {
    run({"xdotool", "windowfocus", "--sync", window_});
    run({"xdotool", "mousemove", "--window", window_, std::to_string(kEmptyX),
         std::to_string(kEmptyY), "click", "1"});
  }

  // Dolphin's windows on screen: the main window and each open menu.
  static std::set<std::string> shownWindows() {
    std::string ids = run({"xdotool", "search", "--onlyvisible", "--class", "dolphin"}).out;
    std::set<std::string> out;
    for (std::size_t start = 0, end; (end = ids.find('\n', start)) != std::string::npos;
         start = end + 1) {
      out.insert(ids.substr(start, end - start));
    }
    return out;
  }

  // Presses the key, then waits until one more Dolphin window (a menu) is on screen; its height.
  static int openMenuWith(const std::string& key) {
    std::set<std::string> before = shownWindows();
    keys({key});
    std::string menu;
    EXPECT_TRUE(eventually([&] {
      for (const std::string& id : shownWindows())
        if (!before.count(id)) menu = id;
      return !menu.empty();
    })) << key
        << " opened no menu";
    if (menu.empty()) return 0;
    std::string geometry = run({"xdotool", "getwindowgeometry", "--shell", menu}).out;
    std::size_t at = geometry.find("HEIGHT=");
    return at == std::string::npos ? 0 : std::stoi(geometry.substr(at + 7));
  }

  static void closeMenu() {
    std::set<std::string> before = shownWindows();
    keys({"Escape"});
    eventually([&] { return shownWindows().size() < before.size(); });
  }

  // Dolphin loads the plugin with its first menu, and that menu's request may miss the plugin's
  // deadline while the service's first answer is slow (the menu then shows without Trovik's
  // items, as it should). The folder's menu is opened until it grows, or stays alike a few times.
  static void warmUp() {
    clickWhereNoItemIs();
    int first = openMenuWith("Menu");
    closeMenu();
    for (int i = 0; i < 5; ++i) {
      int height = openMenuWith("Menu");
      closeMenu();
      if (height > first) break;
    }
  }

  // Opens the contextual menu from the keyboard (the Menu key) and walks up from the bottom to
  // an item; `submenuDowns` walks on into that item's submenu.
  static void chooseFromMenu(int ups, std::optional<int> submenuDowns = std::nullopt) {
    openMenuWith("Menu");
    keys(std::vector<std::string>(static_cast<std::size_t>(ups), "Up"));
    if (submenuDowns) {
      openMenuWith("Right");
      if (*submenuDowns > 0)
        keys(std::vector<std::string>(static_cast<std::size_t>(*submenuDowns), "Down"));
    }
    keys({"Return"});
  }

  // Selects everything and returns the paths in the order Dolphin hands them over (from Dolphin's
  // own Copy), each as the file system's bytes.
  static std::vector<std::string> selectAllInDolphinsOrder() {
    std::vector<std::string> paths;
    // The folder may still be being listed: until every item is there.
    eventually([&] {
      keys({"ctrl+a", "ctrl+c"});
      paths.clear();
      paths = pathsOfUriList(clipboard("text/uri-list"));
      return paths.size() == kItems;
    });
    return paths;
  }

  // What lands on the CLIPBOARD next (it changes from `before`).
  static std::string nextClipboard(const std::string& before) {
    std::string now;
    eventually([&] {
      now = clipboard();
      return now != before;
    });
    return now;
  }

  // A spot of the view, in the window, where no item lies.
  static constexpr int kEmptyX = 600, kEmptyY = 430;

  static inline DolphinSession* session_ = nullptr;
  static inline std::string window_;
};

// Both of Dolphin's menus end with Trovik's two items, then Properties.
constexpr int kCopyPath = 3;
constexpr int kCopyPathAs = 2;

TEST_F(DolphinTest, CopyPathAndEachStyleCopyTheSelectionInDolphinsOrderAsBytes) {
  std::vector<std::string> paths = selectAllInDolphinsOrder();
  ASSERT_EQ(paths.size(), kItems);
  for (const auto& [read, bytes] : kNotUtf8) {
    EXPECT_EQ(std::count(paths.begin(), paths.end(), session_->folder() + "/" + bytes), 1) << bytes;
  }

  std::string before = clipboard();
  chooseFromMenu(kCopyPath);
  EXPECT_EQ(nextClipboard(before), shownAsText(joined(paths, '\n')));

  // Copy Path As ▸ Shell-Quoted Paths: a real shell gives back each path.
  before = clipboard();
  chooseFromMenu(kCopyPathAs, 0);
  std::string shell = nextClipboard(before);
  EXPECT_EQ(shellWords(shell), paths) << shell;

  // Copy Path As ▸ Names Only.
  before = clipboard();
  chooseFromMenu(kCopyPathAs, 1);
  std::vector<std::string> names;
  for (const std::string& path : paths) names.push_back(path.substr(path.rfind('/') + 1));
  EXPECT_EQ(nextClipboard(before), shownAsText(joined(names, '\n')));
}

TEST_F(DolphinTest, OneItemNotUtf8CopiesItsBytes) {
  // The keyboard walks to the item; its menu is the items' menu for it alone.
  std::vector<std::string> paths = selectAllInDolphinsOrder();
  clickWhereNoItemIs();
  const auto at = std::find(paths.begin(), paths.end(), session_->folder() + "/\xe9t\xe9");
  ASSERT_NE(at, paths.end());
  keys({"Home"});
  keys(std::vector<std::string>(static_cast<std::size_t>(at - paths.begin()), "Right"));
  // Shell-quoted, the copy keeps the name's bytes: a real shell gives them back.
  std::string before = clipboard();
  chooseFromMenu(kCopyPathAs, 0);
  std::string shell = nextClipboard(before);
  EXPECT_EQ(shellWords(shell), std::vector<std::string>{*at}) << shell;
}

TEST_F(DolphinTest, TheFolderMenuCopiesTheFolderAndThePanelShowsBesideThePointer) {
  std::string before = clipboard();
  chooseFromMenu(kCopyPath);
  EXPECT_EQ(nextClipboard(before), session_->folder());
  // The panel, dark, under the pointer (24 points below it), where Dolphin's view is white.
  ProcessResult geometry = run({"xdotool", "getwindowgeometry", "--shell", window_});
  int x = std::stoi(geometry.out.substr(geometry.out.find("X=") + 2)) + kEmptyX;
  int y = std::stoi(geometry.out.substr(geometry.out.find("Y=") + 2)) + kEmptyY;
  EXPECT_TRUE(eventually([&] {
    auto shot = takeScreenshot();
    return shot && shot->at(x, y + 24 + 36).r < 60 && shot->at(x - 140, y + 30).r < 60;
  })) << "no panel beside the pointer";

  // Copy Path As ▸ Names Only: the folder's own name.
  before = clipboard();
  chooseFromMenu(kCopyPathAs, 1);
  std::string folder = session_->folder();
  EXPECT_EQ(nextClipboard(before), folder.substr(folder.rfind('/') + 1));
}

}  // namespace
