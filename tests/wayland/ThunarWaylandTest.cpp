// Trovik in a real Thunar (GTK 3) on Wayland: weston (its desktop shell places Thunar) with
// its X11 backend on the private Xvfb, driven by xdotool there and photographed with xwd; the
// clipboard read back with wl-paste. The service runs from the build tree on the session bus and
// sends the results to Thunar, which applies them through its own window.
#include <gtest/gtest.h>
#include <unistd.h>

#include <glib.h>

#include <algorithm>

#include "tests/support/Screenshot.h"
#include "tests/support/TestSupport.h"
#include "tests/wayland/WaylandDesktop.h"

using namespace testing_support;
using namespace wayland_desktop;

namespace {

class ThunarWaylandTest : public ::testing::Test {
 protected:
  // Once for the test program, from the first test's SetUp (see startedOnce).
  static void startSuite() {
    ASSERT_TRUE(getenv("WAYLAND_DISPLAY") && getenv("TROVIK_OUTPUT_DISPLAY"))
        << "run under scripts/with-desktop.sh scripts/with-wayland.sh";
    ASSERT_EQ(getuid(), 0u) << "the module folder is bound over Thunar's, which needs root";
    home_ = new TempDir;
    folder_ = new TempDir;
    modules_ = new TempDir;
    for (const char* name : {"alpha", "beta b", "it's"}) writeFile(*folder_ / name, "");
    std::string script =
        "\"$1\" --user-home \"$2\" </dev/null >/dev/null 2>&1 &"
        " exec unshare -m --propagation private sh -c"
        " 'mount --bind \"$1\" \"$2\" && shift 2 && exec \"$@\"' sh \"$3\" \"$4\" thunar \"$5\"";
    ASSERT_EQ(symlink(TROVIK_THUNAR_MODULE, (*modules_ / "trovik-thunar.so").c_str()), 0);
    std::vector<std::string> args = {
        "/bin/sh",      "-c",          script,           "sh",
        TROVIK_SERVICE, home_->path(), modules_->path(), TROVIK_THUNARX_DIR,
        folder_->path()};
    std::vector<std::string> env = environmentWithout([](const std::string& name) {
      return name == "HOME" || name == "GDK_BACKEND" || name == "NO_AT_BRIDGE";
    });
    env.push_back("GDK_BACKEND=wayland");
    for (const std::string& e : accessibleEnvironment()) env.push_back(e);
    env.push_back("HOME=" + home_->path());
    group_ = spawnGroup(args, env);
    ASSERT_GT(group_, 0);
    // The service has loaded the extension, so that the first menu does not miss the plugin's
    // deadline (it would show without Trovik's items).
    ASSERT_TRUE(serviceAnswersMenus()) << "the service never answered";
    // Thunar is up once everything selected shows in the selection's colour.
    ASSERT_TRUE(eventually(
        [] {
          keys({"ctrl+a"});
          return firstIcon().has_value();
        },
        120))
        << "Thunar did not open";
    // The contextual menu at the first icon, everything selected. The pointer is on the icon
    // before the walker takes the screen at rest: the right click is then the only change before
    // the menu.
    walker_ = new MenuWalker(
        [] {
          keys({"ctrl+a"});
          std::optional<std::pair<int, int>> icon;
          EXPECT_TRUE(eventually([&] { return (icon = firstIcon()).has_value(); }));
          clicked_ = icon.value_or(std::pair{400, 300});
          testing_support::pointerOnOutput(clicked_.first, clicked_.second);
        },
        [] {
          run(onOutput({"xdotool", "click", "3"}));
        },
        panelAt);
    walker_->openAndClose();
  }
  void SetUp() override {
    ASSERT_TRUE(testing_support::startedOnce(&startSuite)) << "the suite could not start";
  }

  static void TearDownTestSuite() {
    stopGroup(group_);
    delete walker_;
    delete modules_;
    delete folder_;
    delete home_;
  }

  // The middle of the first selected icon (the top left of the selection's colour).
  static std::optional<std::pair<int, int>> firstIcon() {
    auto shot = screen();
    if (!shot) return std::nullopt;
    for (int y = 60; y < shot->height - 40; y += 2) {
      for (int x = 0; x < shot->width - 40; x += 2) {
        if (selectionBlue(shot->at(x, y)) && selectionBlue(shot->at(x + 30, y + 30))) {
          return std::pair{x + 30, y + 30};
        }
      }
    }
    return std::nullopt;
  }

  // Everything selected, then the contextual menu at the first icon, walked to the item that
  // `steps` find. The clipboard once it holds a copy of ours (Thunar's own is a URI list) that
  // differs from `before`.
  // The panel: dark, centred under where the menu was opened, 24 points below it.
  static bool panelAt(const Screenshot& s) {
    auto [x, y] = clicked_;
    return s.at(x, y + 24 + 36).r < 70 && s.at(x - 130, y + 24 + 36).r < 70 &&
           s.at(x + 130, y + 24 + 36).r < 70;
  }

  static std::optional<std::string> copyWith(const std::vector<std::string>& steps,
                                             const std::string& before) {
    return walker_->copyWith(steps, [&](const std::string& now) {
      return now != before && !now.empty() &&
             run({"wl-paste", "--list-types"}).out.find("text/uri-list") == std::string::npos;
    });
  }

  // The paths in the order Thunar hands them over, from Thunar's own Copy.
  static std::vector<std::string> selectionInThunarsOrder() {
    keys({"ctrl+a", "ctrl+c"});
    std::string list;
    eventually([&] { return !(list = wlPaste("text/uri-list")).empty(); });
    std::vector<std::string> paths;
    std::size_t start = 0;
    while (start < list.size()) {
      std::size_t end = list.find("\r\n", start);
      std::string uri = list.substr(start, end - start);
      if (uri.rfind("file://", 0) == 0) {
        gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
        if (path) paths.push_back(path);
        g_free(path);
      }
      if (end == std::string::npos) break;
      start = end + 2;
    }
    return paths;
  }

  static inline TempDir *home_ = nullptr, *folder_ = nullptr, *modules_ = nullptr;
  static inline int group_ = 0;
  static inline MenuWalker* walker_ = nullptr;
  static inline std::pair<int, int> clicked_{400, 300};
};

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
  std::string out;
  for (const std::string& part : parts) (out.empty() ? out : out += separator) += part;
  return out;
}

TEST_F(ThunarWaylandTest, CopyPathAndEachStyleReadBackExactlyThroughTheCompositor) {
  std::vector<std::string> paths = selectionInThunarsOrder();
  ASSERT_EQ(paths.size(), 3u);
  struct Case {
    const char* what;
    std::vector<std::string> steps;
    const char* action;  // trovik-host's for the same text
  };
  const Case cases[] = {
      {"Copy Path", copyPathItem(), "copyPaths:"},
      {"Copy Path As > Shell-Quoted Paths", copyPathAsItem("Shell-Quoted Paths"), "copyShell:"},
      {"Copy Path As > Names Only", copyPathAsItem("Names Only"), "copyNames:"},
  };
  // Thunar's own Copy (a URI list too) is on the clipboard now; each of ours replaces the last.
  std::string before;
  for (const Case& c : cases) {
    std::optional<std::string> copied = copyWith(c.steps, before);
    ASSERT_TRUE(copied) << c.what << ": " << walker_->lastFailure();
    std::string now = *copied;
    before = now;
    EXPECT_EQ(now, hostText(c.action, paths)) << c.what;
    if (std::string(c.action) == "copyShell:") {
      // And a real shell reads the paths back.
      ProcessResult words =
          run({"sh", "-c", "eval \"set -- $1\"; printf '%s\\0' \"$@\"", "sh", now});
      EXPECT_EQ(words.out, joined(paths, std::string(1, '\0')) + std::string(1, '\0')) << now;
    }
  }
}

TEST_F(ThunarWaylandTest, TwentyCopiesInARowAllReachTheClipboard) {
  std::vector<std::string> paths = selectionInThunarsOrder();
  ASSERT_EQ(paths.size(), 3u);
  const std::string all = hostText("copyPaths:", paths), named = hostText("copyNames:", paths);
  int lost = walker_->lostCopies(
      {{copyPathItem(), [&](const std::string& now) { return now == all; }},
       {copyPathAsItem("Names Only"), [&](const std::string& now) { return now == named; }}},
      20);
  EXPECT_EQ(lost, 0) << walker_->lastFailure();
}

TEST_F(ThunarWaylandTest, ThePanelShowsBesideThePointerAndGoesAndThunarKeepsTheKeyboard) {
  // Nothing reads the clipboard here: a Wayland client that does takes the keyboard focus.
  ASSERT_TRUE(walker_->panelAfterWalk(copyPathItem()))
      << "no panel beside the pointer " << walker_->lastFailure();
  // While it shows, Thunar has the keyboard: its own Copy (a URI list, which ours is not) works
  // from the keys.
  keys({"ctrl+c"});
  EXPECT_TRUE(eventually([] { return !wlPaste("text/uri-list").empty(); }))
      << "Thunar's own Copy did not arrive";
  EXPECT_TRUE(eventually([&] {
    auto shot = screen();
    return shot && !panelAt(*shot);
  })) << "the panel stayed";
}

}  // namespace
