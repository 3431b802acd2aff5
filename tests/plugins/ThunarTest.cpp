// Trovik in a real Thunar, end to end: scripts/thunar.sh opens a folder with the module loaded from
// the build tree; the keyboard selects and opens the contextual menus; xclip reads the CLIPBOARD;
// Thunar's own Copy (its text/uri-list) says in what order Thunar hands over its selection; a real
// shell reads the shell-quoted text back. Run as root under scripts/with-desktop.sh: the suite
// works in a mount namespace of its own, where a fresh folder stands in for the user's home, so the
// settings file it writes is not the real one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>

#include "tests/support/Screenshot.h"
#include "tests/support/TestSupport.h"

using namespace testing_support;

extern char** environ;

namespace {

void keys(std::vector<std::string> names) {
  names.insert(names.begin(), {"xdotool", "key", "--delay", "60"});
  run(names);
}

std::string clipboard(const std::string& target = "UTF8_STRING") {
  return run({"xclip", "-o", "-selection", "clipboard", "-t", target}).out;
}

std::string percentDecoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string joined(const std::vector<std::string>& parts, char separator) {
  std::string out;
  for (const std::string& part : parts) (out.empty() ? out : out += separator) += part;
  return out;
}

class ThunarTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(std::getenv("DISPLAY") && *std::getenv("DISPLAY"))
        << "run under scripts/with-desktop.sh";
    ASSERT_EQ(getuid(), 0u) << "scripts/thunar.sh binds the module folder, which needs root";
    // A home of the suite's own where the user database points, in a mount namespace of its own.
    home_ = new TempDir;
    folder_ = new TempDir;
    ASSERT_EQ(unshare(CLONE_NEWNS), 0);
    ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    const passwd* user = getpwuid(getuid());
    ASSERT_TRUE(user && user->pw_dir);
    ASSERT_EQ(mount(home_->path().c_str(), user->pw_dir, nullptr, MS_BIND, nullptr), 0);
    realHome_ = user->pw_dir;

    makeDirs(*folder_ / "sub folder");
    for (const char* name : {"a b.txt", "c", "it's \"q\"", "\xff\xfe odd"}) {
      writeFile(*folder_ / name, "");
    }
    std::vector<std::string> env = {
        "HOME=" + realHome_, "XDG_CONFIG_HOME=" + realHome_ + "/.config",
        "XDG_CACHE_HOME=" + realHome_ + "/.cache", "XDG_DATA_HOME=" + realHome_ + "/.local/share",
        "NO_AT_BRIDGE=1"};
    for (char** e = environ; *e; ++e) {
      std::string entry(*e);
      std::string name = entry.substr(0, entry.find('='));
      if (name != "HOME" && name.rfind("XDG_", 0) != 0) env.push_back(entry);
    }
    std::vector<char*> envp, argv;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string script = std::string(TROVIK_SOURCE_DIR) + "/scripts/thunar.sh";
    std::string folder = folder_->path();
    argv = {script.data(), folder.data(), nullptr};
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);  // one group, stopped as one
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ASSERT_EQ(
        posix_spawn(&thunar_, script.c_str(), &actions, &attributes, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ASSERT_TRUE(eventually(
        [] {
          window_ = run({"xdotool", "search", "--onlyvisible", "--class", "Thunar"}).out;
          return !window_.empty();
        },
        120))
        << "Thunar did not open";
    window_ = window_.substr(0, window_.find('\n'));
  }

  static void TearDownTestSuite() {
    if (thunar_ > 0) {
      kill(-thunar_, SIGTERM);
      waitpid(thunar_, nullptr, 0);
    }
    delete folder_;
    delete home_;
  }

  void SetUp() override {
    // The view has the keyboard, with nothing selected.
    run({"xdotool", "windowfocus", "--sync", window_});
    run({"xdotool", "mousemove", "420", "420", "click", "1"});
  }

  // Thunar's windows on screen: the main window and each open menu.
  static std::size_t shownWindows() {
    std::string ids = run({"xdotool", "search", "--onlyvisible", "--class", "Thunar"}).out;
    return static_cast<std::size_t>(std::count(ids.begin(), ids.end(), '\n'));
  }

  // Presses the keys, then waits until one more Thunar window (a menu) is on screen.
  static void openMenuWith(const std::string& key) {
    std::size_t before = shownWindows();
    keys({key});
    EXPECT_TRUE(eventually([&] { return shownWindows() > before; })) << key << " opened no menu";
  }

  // Opens the contextual menu from the keyboard and walks to an item (down from the top, or up
  // from the bottom for a negative count); `submenuDowns` walks on into that item's submenu.
  static void chooseFromMenu(int steps, std::optional<int> submenuDowns = std::nullopt) {
    openMenuWith("shift+F10");
    keys(std::vector<std::string>(static_cast<std::size_t>(std::abs(steps)),
                                  steps > 0 ? "Down" : "Up"));
    if (submenuDowns) {
      openMenuWith("Right");
      if (*submenuDowns > 0)
        keys(std::vector<std::string>(static_cast<std::size_t>(*submenuDowns), "Down"));
    }
    keys({"Return"});
  }

  // Selects everything and returns the paths in the order Thunar hands them over (from Thunar's
  // own Copy).
  static std::vector<std::string> selectAllInThunarsOrder() {
    keys({"ctrl+a", "ctrl+c"});
    std::vector<std::string> paths;
    std::string list;
    eventually([&] {
      list = clipboard("text/uri-list");
      return !list.empty();
    });
    std::size_t start = 0;
    while (start < list.size()) {
      std::size_t end = list.find("\r\n", start);
      std::string uri = list.substr(start, end - start);
      if (uri.rfind("file://", 0) == 0) paths.push_back(percentDecoded(uri.substr(7)));
      if (end == std::string::npos) break;
      start = end + 2;
    }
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

  static inline TempDir* home_ = nullptr;
  static inline TempDir* folder_ = nullptr;
  static inline std::string realHome_, window_;
  static inline pid_t thunar_ = 0;
};

// Thunar's items menu ends with ours, then Properties... (what comes before depends on the items).
constexpr int kItemsCopyPath = -3;
constexpr int kItemsCopyPathAs = -2;
// The folder's menu: Create Folder..., Create Document, (Paste), then ours.
constexpr int kFolderCopyPath = 3;

TEST_F(ThunarTest, CopyPathAndEachStyleCopyTheSelectionInThunarsOrder) {
  std::vector<std::string> paths = selectAllInThunarsOrder();
  ASSERT_EQ(paths.size(), 5u);
  std::string before = clipboard();
  chooseFromMenu(kItemsCopyPath);
  EXPECT_EQ(nextClipboard(before), joined(paths, '\n'));

  // Copy Path As ▸ Shell-Quoted Paths: a real shell gives back each path.
  before = clipboard();
  chooseFromMenu(kItemsCopyPathAs, 0);
  std::string shell = nextClipboard(before);
  ProcessResult words = run({"sh", "-c", "eval \"set -- $1\"; printf '%s\\0' \"$@\"", "sh", shell});
  EXPECT_EQ(words.out, joined(paths, '\0') + std::string(1, '\0')) << shell;

  // Copy Path As ▸ Names Only.
  before = clipboard();
  chooseFromMenu(kItemsCopyPathAs, 1);
  std::vector<std::string> names;
  for (const std::string& path : paths) names.push_back(path.substr(path.rfind('/') + 1));
  EXPECT_EQ(nextClipboard(before), joined(names, '\n'));
}

TEST_F(ThunarTest, TheFolderMenuCopiesTheFolderAndThePanelShowsBesideThePointer) {
  std::string before = clipboard();
  chooseFromMenu(kFolderCopyPath);
  EXPECT_EQ(nextClipboard(before), folder_->path());
  // The panel, dark, under the pointer that clicked at (420, 420): 24 points below it.
  EXPECT_TRUE(eventually([] {
    auto shot = takeScreenshot();
    return shot && shot->at(420, 420 + 24 + 36).r < 60 && shot->at(420 - 140, 420 + 30).r < 60;
  })) << "no panel beside the pointer";
}

TEST_F(ThunarTest, TheSettingsFromTheEditMenuSwitchToShellQuotedPaths) {
  // Edit ▸ Trovik Settings… (just above Preferences..., the last item) opens the application.
  openMenuWith("alt+e");
  keys({"Up", "Up", "Return"});
  std::string app;
  ASSERT_TRUE(eventually([&] {
    app = run({"xdotool", "search", "--onlyvisible", "--name", "^Trovik$"}).out;
    return !app.empty();
  })) << "the settings did not open";
  app = app.substr(0, app.find('\n'));
  run({"xdotool", "windowfocus", "--sync", app});
  // The switch sits at the right end of the window's one row.
  ProcessResult geometry = run({"xdotool", "getwindowgeometry", "--shell", app});
  int width = std::stoi(geometry.out.substr(geometry.out.find("WIDTH=") + 6));
  run({"xdotool", "mousemove", "--window", app, std::to_string(width - 45), "31", "click", "1"});
  // The file, as Python's plistlib reads it.
  std::string file = realHome_ + "/Library/Application Support/Trovik/settings.plist";
  std::string read;
  EXPECT_TRUE(eventually([&] {
    read = python(
               "import plistlib,sys\ntry:\n print(plistlib.load(open(sys.argv[1],'rb'))"
               "['defaultCopyIsShell'])\nexcept Exception as e: print(e)",
               "", {file})
               .out;
    return read == "True\n";
  })) << read;
  run({"xdotool", "windowkill", app});
  run({"xdotool", "windowfocus", "--sync", window_});
  run({"xdotool", "mousemove", "420", "420", "click", "1"});

  std::vector<std::string> paths = selectAllInThunarsOrder();
  std::string before = clipboard();
  chooseFromMenu(kItemsCopyPath);
  std::string shell = nextClipboard(before);
  ProcessResult words = run({"sh", "-c", "eval \"set -- $1\"; printf '%s\\0' \"$@\"", "sh", shell});
  EXPECT_EQ(words.out, joined(paths, '\0') + std::string(1, '\0')) << shell;
  // Plain Paths, Shell-Quoted Paths, Names Only: the third is names.
  before = clipboard();
  chooseFromMenu(kItemsCopyPathAs, 2);
  std::string names = nextClipboard(before);
  EXPECT_EQ(std::count(names.begin(), names.end(), '\n'), 4) << names;
  EXPECT_EQ(names.find('/'), std::string::npos) << names;
}

}  // namespace
