// Trovik in a real Dolphin, end to end: scripts/try.sh opens a folder with the plugin loaded from
// the build tree (QT_PLUGIN_PATH, on X11 through Qt's xcb platform); the keyboard selects and
// opens the contextual menus; xclip reads the CLIPBOARD; Dolphin's own Copy (its text/uri-list)
// says in what order Dolphin hands over its selection; a real shell reads the shell-quoted text
// back. Names whose bytes are not UTF-8 reach Dolphin as U+FFFD: the copy must hold the bytes.
//
// Run as root under scripts/with-desktop.sh: the suite works in a mount namespace of its own,
// where a fresh folder stands in for the user's home (the extension reads its settings there), and
// on a session bus of its own that starts the build's service by activation inside that namespace.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>

#include "tests/service/ServiceBus.h"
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
  for (std::size_t i = 0; i < parts.size(); ++i) (i ? out += separator : out) += parts[i];
  return out;
}

// The items of the suite's folder: names as bytes, and how Dolphin (Qt's UTF-8) reads those
// that are not UTF-8: each bad sequence becomes U+FFFD.
const std::map<std::string, std::string> kNotUtf8 = {
    {"\xef\xbf\xbd\xef\xbf\xbd odd", "\xff\xfe odd"},
    {"\xef\xbf\xbdt\xef\xbf\xbd", "\xe9t\xe9"},
};
constexpr std::size_t kItems = 7;

class DolphinTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(std::getenv("DISPLAY") && *std::getenv("DISPLAY"))
        << "run under scripts/with-desktop.sh";
    ASSERT_EQ(getuid(), 0u) << "the suite binds a fresh home over root's, which needs root";
    // A home of the suite's own where the user database points, in a mount namespace of its own.
    home_ = new TempDir;
    folder_ = new TempDir;
    ASSERT_EQ(unshare(CLONE_NEWNS), 0);
    ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    const passwd* user = getpwuid(getuid());
    ASSERT_TRUE(user && user->pw_dir);
    ASSERT_EQ(mount(home_->path().c_str(), user->pw_dir, nullptr, MS_BIND, nullptr), 0);
    realHome_ = user->pw_dir;
    makeDirs(realHome_ + "/run");
    chmod((realHome_ + "/run").c_str(), 0700);

    for (const char* name : {"sub folder", "\xe9t\xe9"}) makeDirs(*folder_ / name);
    for (const char* name : {"a b.txt", "c", "it's \"q\"", "new\nline", "\xff\xfe odd"}) {
      writeFile(*folder_ / name, "");
    }

    // The suite's bus, started in this namespace: the service it starts sees the fresh home. It
    // is started now and stays: Dolphin loads the plugin with its first menu, whose request
    // would not wait for the service's cold start (the menu shows without Trovik's items).
    bus_ = new service_test::PrivateBus({"--idle-exit", "0"}, {});
    GDBusConnection* connection = bus_->connect();
    GVariant* started = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "StartServiceByName", g_variant_new("(su)", "org.trovik.Extension", 0u), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, nullptr);
    g_object_unref(connection);
    ASSERT_TRUE(started) << "the service did not start";
    g_variant_unref(started);
    std::vector<std::string> env = {"HOME=" + realHome_,
                                    "XDG_CONFIG_HOME=" + realHome_ + "/.config",
                                    "XDG_CACHE_HOME=" + realHome_ + "/.cache",
                                    "XDG_DATA_HOME=" + realHome_ + "/.local/share",
                                    "XDG_RUNTIME_DIR=" + realHome_ + "/run",
                                    "DBUS_SESSION_BUS_ADDRESS=" + bus_->address(),
                                    "QT_QPA_PLATFORM=xcb",
                                    "TROVIK_NO_BUILD=1",
                                    "TROVIK_BUILD_DIR=" TROVIK_BUILD_DIR};
    for (char** e = environ; *e; ++e) {
      std::string entry(*e);
      std::string name = entry.substr(0, entry.find('='));
      if (name != "HOME" && name.rfind("XDG_", 0) != 0 && name.rfind("QT_", 0) != 0 &&
          name != "DBUS_SESSION_BUS_ADDRESS" && name.rfind("TROVIK_", 0) != 0) {
        env.push_back(entry);
      }
    }
    std::vector<char*> envp, argv;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string script = std::string(TROVIK_SOURCE_DIR) + "/scripts/try.sh";
    std::string manager = "dolphin", folder = folder_->path();
    argv = {script.data(), manager.data(), folder.data(), nullptr};
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);  // one group, stopped as one
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ASSERT_EQ(
        posix_spawn(&dolphin_, script.c_str(), &actions, &attributes, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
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
    if (dolphin_ > 0) {
      kill(-dolphin_, SIGTERM);
      waitpid(dolphin_, nullptr, 0);
    }
    delete bus_;
    delete folder_;
    delete home_;
  }

  void SetUp() override { clickWhereNoItemIs(); }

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
      std::string list = clipboard("text/uri-list");
      // One URI a line (Qt ends them with "\n" alone; "\r\n" would do too).
      std::size_t start = 0;
      while (start < list.size()) {
        std::size_t end = list.find('\n', start);
        std::string uri = list.substr(start, end - start);
        if (!uri.empty() && uri.back() == '\r') uri.pop_back();
        if (uri.rfind("file://", 0) == 0) paths.push_back(percentDecoded(uri.substr(7)));
        if (end == std::string::npos) break;
        start = end + 1;
      }
      return paths.size() == kItems;
    });
    for (std::string& path : paths) {
      std::string name = path.substr(path.rfind('/') + 1);
      if (kNotUtf8.count(name)) path = path.substr(0, path.rfind('/') + 1) + kNotUtf8.at(name);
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

  // A spot of the view, in the window, where no item lies.
  static constexpr int kEmptyX = 600, kEmptyY = 430;

  static inline TempDir* home_ = nullptr;
  static inline TempDir* folder_ = nullptr;
  static inline service_test::PrivateBus* bus_ = nullptr;
  static inline std::string realHome_, window_;
  static inline pid_t dolphin_ = 0;
};

// Both of Dolphin's menus end with Trovik's two items, then Properties.
constexpr int kCopyPath = 3;
constexpr int kCopyPathAs = 2;

std::vector<std::string> shellWords(const std::string& text) {
  ProcessResult words = run({"sh", "-c", "eval \"set -- $1\"; printf '%s\\0' \"$@\"", "sh", text});
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t end; (end = words.out.find('\0', start)) != std::string::npos; start = end + 1) {
    out.push_back(words.out.substr(start, end - start));
  }
  return out;
}

TEST_F(DolphinTest, CopyPathAndEachStyleCopyTheSelectionInDolphinsOrderAsBytes) {
  std::vector<std::string> paths = selectAllInDolphinsOrder();
  ASSERT_EQ(paths.size(), kItems);
  for (const auto& [read, bytes] : kNotUtf8) {
    EXPECT_EQ(std::count(paths.begin(), paths.end(), folder_->path() + "/" + bytes), 1) << bytes;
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
  const auto at = std::find(paths.begin(), paths.end(), folder_->path() + "/\xe9t\xe9");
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
  EXPECT_EQ(nextClipboard(before), folder_->path());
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
  std::string folder = folder_->path();
  EXPECT_EQ(nextClipboard(before), folder.substr(folder.rfind('/') + 1));
}

}  // namespace
