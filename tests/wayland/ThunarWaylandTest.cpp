// Trovik in a real Thunar (GTK 3) on Wayland: weston (its desktop shell places Thunar) with
// its X11 backend on the private Xvfb, driven by xdotool there and photographed with xwd; the
// clipboard read back with wl-paste. The service runs from the build tree on the session bus and
// sends the results to Thunar, which applies them through its own window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glib.h>

#include <algorithm>

#include "tests/support/Screenshot.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaylandOutput.h"

using namespace testing_support;

extern char** environ;

namespace {

class ThunarWaylandTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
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
        "sh",           "-c",          script,           "sh",
        TROVIK_SERVICE, home_->path(), modules_->path(), TROVIK_THUNARX_DIR,
        folder_->path()};
    std::vector<std::string> env = {"HOME=" + home_->path(), "GDK_BACKEND=wayland",
                                    "NO_AT_BRIDGE=1"};
    for (char** e = environ; *e; ++e) {
      std::string entry(*e);
      if (entry.rfind("HOME=", 0) != 0 && entry.rfind("GDK_BACKEND=", 0) != 0) env.push_back(entry);
    }
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);  // one group, stopped as one
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ASSERT_EQ(posix_spawn(&group_, "/bin/sh", &actions, &attributes, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The service has loaded the extension, so that the first menu does not miss the plugin's
    // deadline (it would show without Trovik's items).
    ASSERT_TRUE(eventually(
        [] {
          return run({"gdbus", "call", "--session", "--dest", "org.trovik.Extension",
                      "--object-path", "/org/trovik/Extension", "--method",
                      "org.trovik.Extension1.GetMenu", "0", "@aay [[0x2f, 0x74, 0x6d, 0x70]]",
                      "@ay [0x2f, 0x74, 0x6d, 0x70]", "{}"})
                     .exitCode == 0;
        },
        120));
    // Thunar is up once everything selected shows in the selection's colour.
    ASSERT_TRUE(eventually(
        [] {
          keysOnOutput({"ctrl+a"});
          return firstIcon().has_value();
        },
        120))
        << "Thunar did not open";
  }
  static void TearDownTestSuite() {
    if (group_ > 0) {
      kill(-group_, SIGTERM);
      waitpid(group_, nullptr, 0);
    }
    delete modules_;
    delete folder_;
    delete home_;
  }

  // The middle of the first selected icon (the top left of the selection's colour).
  static std::optional<std::pair<int, int>> firstIcon() {
    auto shot = screenOfOutput();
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

  // Everything selected, then the contextual menu at the first icon, walked from the bottom up
  // (ours come last but for Properties...), into a submenu when asked.
  static std::pair<int, int> choose(int ups, std::optional<int> submenuDowns = std::nullopt) {
    keysOnOutput({"ctrl+a"});
    std::optional<std::pair<int, int>> icon;
    EXPECT_TRUE(eventually([&] { return (icon = firstIcon()).has_value(); }));
    auto [x, y] = icon.value_or(std::pair{400, 300});
    run(onOutput({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "3"}));
    keysOnOutput(std::vector<std::string>(static_cast<std::size_t>(ups), "Up"));
    if (submenuDowns) {
      keysOnOutput({"Right"});
      keysOnOutput(std::vector<std::string>(static_cast<std::size_t>(*submenuDowns), "Down"));
    }
    keysOnOutput({"Return"});
    return {x, y};
  }

  // The paths in the order Thunar hands them over, from Thunar's own Copy.
  static std::vector<std::string> selectionInThunarsOrder() {
    keysOnOutput({"ctrl+a", "ctrl+c"});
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
  static inline pid_t group_ = 0;
};

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
  std::string out;
  for (const std::string& part : parts) (out.empty() ? out : out += separator) += part;
  return out;
}

TEST_F(ThunarWaylandTest, CopyPathAndEachStyleReadBackExactlyThroughTheCompositor) {
  std::vector<std::string> paths = selectionInThunarsOrder();
  ASSERT_EQ(paths.size(), 3u);
  std::vector<std::string> names;
  for (const std::string& path : paths) names.push_back(path.substr(path.rfind('/') + 1));
  struct Case {
    const char* what;
    int ups;
    std::optional<int> submenuDowns;
    std::string text;
  };
  const Case cases[] = {
      {"Copy Path", 3, std::nullopt, shownAsText(joined(paths, "\n"))},
      {"Copy Path As > Shell-Quoted Paths", 2, 0, ""},  // a real shell reads it back, below
      {"Copy Path As > Names Only", 2, 1, shownAsText(joined(names, "\n"))},
  };
  // Thunar's own Copy (a URI list too) is on the clipboard now; each of ours replaces the last.
  std::string before;
  for (const Case& c : cases) {
    choose(c.ups, c.submenuDowns);
    std::string now;
    EXPECT_TRUE(eventually([&] {
      return run({"wl-paste", "--list-types"}).out.find("text/uri-list") == std::string::npos &&
             (now = wlPaste()) != before && !now.empty();
    })) << c.what;
    before = now;
    if (c.submenuDowns == 0) {
      ProcessResult words =
          run({"sh", "-c", "eval \"set -- $1\"; printf '%s\\0' \"$@\"", "sh", now});
      EXPECT_EQ(words.out, joined(paths, std::string(1, '\0')) + std::string(1, '\0')) << now;
    } else {
      EXPECT_EQ(now, c.text) << c.what;
    }
  }
}

TEST_F(ThunarWaylandTest, ThePanelShowsBesideThePointerAndGoesAndThunarKeepsTheKeyboard) {
  auto [x, y] = choose(3);
  // Dark, centred under the pointer, 24 points below it; then gone.
  auto panelAt = [x = x, y = y](const Screenshot& s) {
    return s.at(x, y + 24 + 36).r < 70 && s.at(x - 130, y + 24 + 36).r < 70 &&
           s.at(x + 130, y + 24 + 36).r < 70;
  };
  EXPECT_TRUE(eventually([&] {
    auto shot = screenOfOutput();
    return shot && panelAt(*shot);
  })) << "no panel beside the pointer";
  // While it shows, Thunar has the keyboard: its own Copy (a URI list, which ours is not) works
  // from the keys.
  keysOnOutput({"ctrl+c"});
  EXPECT_TRUE(eventually([&] {
    auto shot = screenOfOutput();
    return shot && !panelAt(*shot);
  })) << "the panel stayed";
  EXPECT_NE(wlPaste("text/uri-list"), "");
}

}  // namespace
