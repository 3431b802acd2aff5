// Trovik in a real Nautilus (GTK 4) on Wayland: weston with its X11 backend on the private Xvfb,
// driven by xdotool there and photographed with xwd; the clipboard read back with wl-paste.
// Nautilus runs with the build's plugin in its extension folder (scripts/with-extension-folder.sh)
// and the service from the build tree on the session bus, which sends the results to Nautilus;
// Nautilus applies them through its own window.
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

class NautilusWaylandTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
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
        "sh",
        "-c",
        script,
        "sh",
        TROVIK_SERVICE,
        std::string(TROVIK_SOURCE_DIR) + "/scripts/with-extension-folder.sh",
        TROVIK_NAUTILUS_EXTENSIONS_DIR,
        TROVIK_NAUTILUS_MODULE,
        folder_->path()};
    std::vector<std::string> env = {"HOME=" + home_->path(), "GDK_BACKEND=wayland",
                                    "GSK_RENDERER=cairo", "NO_AT_BRIDGE=1"};
    for (char** e = environ; *e; ++e) {
      std::string entry(*e);
      std::string name = entry.substr(0, entry.find('='));
      if (name != "HOME" && name != "GDK_BACKEND" && name != "GSK_RENDERER" &&
          name.rfind("SUDO_", 0) != 0)
        env.push_back(entry);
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
    // Nautilus is up, with Trovik's items, once its first Copy Path reaches the clipboard.
    ASSERT_TRUE(eventually([] { return choose(3) && !wlPaste().empty(); }, 120))
        << "Nautilus did not open, or its menu has no Copy Path";
  }
  static void TearDownTestSuite() {
    if (group_ > 0) {
      kill(-group_, SIGTERM);
      waitpid(group_, nullptr, 0);
    }
    delete folder_;
    delete home_;
  }

  // A click in the window (at pointer_, which stays there), everything selected, then the
  // contextual menu from the keyboard, walked up from its first item (Up wraps to the last: ours
  // come last but for Properties), into a submenu when asked (it slides in with its title focused:
  // Down 1 is its first item). False when no menu opened.
  static bool choose(int ups, std::optional<int> submenuDowns = std::nullopt) {
    run(onOutput({"xdotool", "mousemove", std::to_string(pointer_.first),
                  std::to_string(pointer_.second), "click", "1"}));
    keysOnOutput({"ctrl+a"});
    auto before = screenOfOutput();
    keysOnOutput({"shift+F10"});
    if (!eventually([&] { return !sameShot(screenOfOutput(), before); }, 5)) return false;
    keysOnOutput(std::vector<std::string>(static_cast<std::size_t>(ups), "Up"));
    if (submenuDowns) {
      keysOnOutput({"Right"});
      keysOnOutput(std::vector<std::string>(static_cast<std::size_t>(*submenuDowns), "Down"));
    }
    keysOnOutput({"Return"});
    return true;
  }

  // A text's lines, sorted.
  static std::vector<std::string> sortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
      std::size_t end = text.find('\n', start);
      lines.push_back(text.substr(start, end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  // Where weston places Nautilus's first window: the pointer is in its view, away from the icons.
  static inline std::pair<int, int> pointer_{640, 300};
  static inline TempDir *home_ = nullptr, *folder_ = nullptr;
  static inline pid_t group_ = 0;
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
    int ups;
    std::optional<int> submenuDowns;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"Copy Path As > Names Only", 2, 2, names},
      {"Copy Path", 3, std::nullopt, paths},
      {"Copy Path As > Shell-Quoted Paths", 2, 1, {}},  // a real shell reads it back, below
  };
  // The suite's first Copy Path is on the clipboard now; each of ours replaces the last.
  std::string before = wlPaste();
  for (const Case& c : cases) {
    ASSERT_TRUE(choose(c.ups, c.submenuDowns)) << c.what << ": no menu";
    std::string now;
    EXPECT_TRUE(eventually([&] { return (now = wlPaste()) != before && !now.empty(); })) << c.what;
    before = now;
    EXPECT_EQ(wlPaste("text/plain"), now) << c.what;
    if (c.submenuDowns == 1) {
      ProcessResult words =
          run({"sh", "-c", "eval \"set -- $1\"; printf '%s\\n' \"$@\"", "sh", now});
      std::string out = words.out.substr(0, words.out.size() - 1);
      EXPECT_EQ(sortedLines(out), paths) << now;
      EXPECT_EQ(now.find('\n'), std::string::npos) << now;
    } else {
      EXPECT_EQ(sortedLines(now), c.lines) << c.what << ": " << now;
    }
  }
}

TEST_F(NautilusWaylandTest, ThePanelShowsBesideThePointerAndGoesAndNautilusKeepsTheKeyboard) {
  auto [x, y] = pointer_;
  // Dark, centred under the pointer, 24 points below it; then gone.
  auto panelAt = [x = x, y = y](const Screenshot& s) {
    return s.at(x, y + 24 + 36).r < 70 && s.at(x - 130, y + 24 + 36).r < 70 &&
           s.at(x + 130, y + 24 + 36).r < 70;
  };
  ASSERT_TRUE(choose(3));
  EXPECT_TRUE(eventually([&] {
    auto shot = screenOfOutput();
    return shot && panelAt(*shot);
  })) << "no panel beside the pointer";
  // While it shows, Nautilus has the keyboard: its menu opens from the keys, and Names Only
  // replaces the copy.
  ASSERT_TRUE(choose(2, 2));
  EXPECT_TRUE(eventually([] {
    return sortedLines(wlPaste()) == std::vector<std::string>{"alpha", "beta b", "it's"};
  }));
  EXPECT_TRUE(eventually([&] {
    auto shot = screenOfOutput();
    return shot && !panelAt(*shot);
  })) << "the panel stayed";
}

}  // namespace
