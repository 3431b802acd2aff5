// Trovik in a real Nautilus, Nemo or Caja, end to end (the file manager named by
// TROVIK_FILE_MANAGER at build time; one test program each): scripts/try.sh opens a folder with
// the build's plugin loaded, on a session bus of the suite's own that starts the build's extension
// service by activation; the keyboard selects and opens the contextual menus; xclip reads the
// CLIPBOARD, which the service owns; the file manager's own Copy (its text/uri-list) says in what
// order it hands over its selection; a real shell reads the shell-quoted text back. Run as root
// under scripts/with-desktop.sh: the suite works in a mount namespace of its own, where a fresh
// folder stands in for the user's home (so the settings file it writes is not the real one), and
// its bus and the services it starts see that home.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/Screenshot.h"
#include "tests/support/TestSupport.h"

using namespace testing_support;

extern char** environ;

namespace {

// Where each file manager puts Trovik's items in its menus, counted by the keyboard: a positive
// count walks down from the top, a negative one up from the bottom (what comes before depends on
// the items selected; what comes after does not).
struct FileManager {
  std::string name;         // as scripts/try.sh knows it
  std::string windowClass;  // what xdotool finds its windows by
  int itemsCopyPath;        // "Copy Path" in the items' menu
  int itemsCopyPathAs;      // "Copy Path As" in the items' menu
  int folderCopyPath;       // "Copy Path" in the folder's menu
  bool submenusAreWindows;  // whether a submenu opens a window of its own (GTK 3), or slides in
  int submenuFirstDowns;    // the Downs from where a submenu opens to its first item
  std::vector<std::string> environment;
};

const FileManager& fileManager() {
  static const std::vector<FileManager> all = {
      // GTK 4's menus open with the first item focused, and Up from there wraps to the last;
      // a submenu slides in with its title (the way back) focused. Both menus end with ours, then
      // Properties.
      {"nautilus", "org.gnome.Nautilus", -3, -2, -3, false, 1, {"GSK_RENDERER=cairo"}},
      // GTK 3's menus open with nothing chosen: Up chooses the last item. Both end with ours,
      // then Properties; the folder's menu starts with Create Folder, Create Document, ours.
      {"nemo", "Nemo", -3, -2, 3, true, 0, {}},
      {"caja", "Caja", -3, -2, 3, true, 0, {}},
  };
  for (const FileManager& fm : all)
    if (fm.name == TROVIK_FILE_MANAGER) return fm;
  std::abort();
}

void keys(std::vector<std::string> names) {
  names.insert(names.begin(), {"xdotool", "key", "--delay", "80"});
  run(names);
}

std::string clipboard(const std::string& target = "UTF8_STRING") {
  return run({"xclip", "-o", "-selection", "clipboard", "-t", target}).out;
}

std::string joined(const std::vector<std::string>& parts, char separator) {
  std::string out;
  for (const std::string& part : parts) (out.empty() ? out : out += separator) += part;
  return out;
}

// What a real shell makes of a text as words, each followed by a NUL.
std::string shellWords(const std::string& text) {
  return run({"sh", "-c", "eval \"set -- $1\"; printf '%s\\0' \"$@\"", "sh", text}).out;
}

class FileManagerTest : public ::testing::Test {
 protected:
  // Once for the test program, from the first test's SetUp (see startedOnce).
  static void startSuite() {
    ASSERT_TRUE(std::getenv("DISPLAY") && *std::getenv("DISPLAY"))
        << "run under scripts/with-desktop.sh";
    ASSERT_EQ(getuid(), 0u) << "scripts/try.sh binds the plugin's folder, which needs root";
    // A home of the suite's own where the user database points, in a mount namespace of its own.
    home_ = new TempDir;
    folder_ = new TempDir;
    work_ = new TempDir;
    ASSERT_EQ(unshare(CLONE_NEWNS), 0);
    ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    const passwd* user = getpwuid(getuid());
    ASSERT_TRUE(user && user->pw_dir);
    ASSERT_EQ(mount(home_->path().c_str(), user->pw_dir, nullptr, MS_BIND, nullptr), 0);
    realHome_ = user->pw_dir;

    makeDirs(*folder_ / "sub folder");
    for (const char* name : {"a b.txt", "c", "it's \"q\"", "new\nline", "\xff\xfe odd"})
      writeFile(*folder_ / name, "");
    startBus();
    env_ = {"HOME=" + realHome_,
            "XDG_CONFIG_HOME=" + realHome_ + "/.config",
            "XDG_CACHE_HOME=" + realHome_ + "/.cache",
            "XDG_DATA_HOME=" + realHome_ + "/.local/share",
            "NO_AT_BRIDGE=1",
            "DBUS_SESSION_BUS_ADDRESS=" + busAddress_,
            "TROVIK_BUILD_DIR=" + std::string(TROVIK_BUILD_DIR),
            "TROVIK_NO_BUILD=1"};
    for (const std::string& e : fileManager().environment) env_.push_back(e);
    for (char** e = environ; *e; ++e) {
      std::string entry(*e);
      std::string name = entry.substr(0, entry.find('='));
      if (name != "HOME" && name != "DBUS_SESSION_BUS_ADDRESS" && name.rfind("XDG_", 0) != 0 &&
          name.rfind("SUDO_", 0) != 0 && name.rfind("TROVIK_", 0) != 0)
        env_.push_back(entry);
    }
    fm_ = spawnGroup(
        {std::string(TROVIK_SOURCE_DIR) + "/scripts/try.sh", fileManager().name, folder_->path()},
        env_, *work_ / "file-manager.log");
    ASSERT_GT(fm_, 0);
    // The main window, titled with the folder's name.
    std::string title = folder_->path().substr(folder_->path().rfind('/') + 1);
    ASSERT_TRUE(eventually(
        [&] {
          window_ = run({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}).out;
          return !window_.empty();
        },
        120))
        << fileManager().name
        << " did not open: " << readFile(*work_ / "file-manager.log").value_or("");
    window_ = window_.substr(0, window_.find('\n'));
    // The view lists every item before the tests select them.
    ASSERT_TRUE(eventually(
        [] {
          focusViewWithNothingSelected();
          return selectAllInFileManagersOrder().size() == 6;
        },
        60));
    // The service answers menus (started by activation, the extension loaded) before the menus'
    // heights are learnt. A menu request that misses the plugin's deadline (a cold service on the
    // busy machine) makes the plugin stop asking until the service answers a probe: every opening
    // meanwhile shows without Trovik's items, and its height would be taken for the menu with them.
    ASSERT_TRUE(eventually(
        [] {
          return run({"gdbus", "call", "--address", busAddress_, "--dest", "org.trovik.Extension",
                      "--object-path", "/org/trovik/Extension", "--method",
                      "org.trovik.Extension1.GetMenu", "0", "@aay [[0x2f, 0x74, 0x6d, 0x70]]",
                      "@ay [0x2f, 0x74, 0x6d, 0x70]", "{}"})
                     .exitCode == 0;
        },
        120))
        << "the service never answered";
    itemsMenuHeight_ = tallestMenu(true);
    focusViewWithNothingSelected();
    folderMenuHeight_ = tallestMenu(false);
  }

  static void TearDownTestSuite() {
    stopGroup(settings_);
    stopGroup(fm_);
    if (bus_ > 0) {
      kill(bus_, SIGTERM);
      waitpid(bus_, nullptr, 0);
    }
    delete work_;
    delete folder_;
    delete home_;
  }

  // A session bus in the suite's mount namespace whose activation starts the build's service, so
  // that the service reads the home bound above.
  static void startBus() {
    makeDirs(*work_ / "services");
    writeFile(*work_ / "services/org.trovik.Extension.service",
              "[D-BUS Service]\nName=org.trovik.Extension\nExec=" + std::string(TROVIK_BUILD_DIR) +
                  "/trovik-extension\n");
    writeFile(*work_ / "bus.conf",
              "<busconfig><type>session</type><listen>unix:dir=" + work_->path() +
                  "</listen><auth>EXTERNAL</auth><servicedir>" + (*work_ / "services") +
                  "</servicedir><policy context='default'><allow send_destination='*' "
                  "eavesdrop='true'/><allow eavesdrop='true'/><allow own='*'/></policy>"
                  "</busconfig>");
    std::string addressFile = *work_ / "address";
    int fd = open(addressFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    bus_ = spawnGroup({"/usr/bin/dbus-daemon", "--config-file=" + (*work_ / "bus.conf"), "--nofork",
                       "--print-address=" + std::to_string(fd)},
                      env, *work_ / "bus.log");
    close(fd);
    ASSERT_GT(bus_, 0);
    ASSERT_TRUE(eventually([&] {
      auto text = readFile(addressFile);
      if (!text || text->find('\n') == std::string::npos) return false;
      busAddress_ = text->substr(0, text->find('\n'));
      return true;
    }));
  }

  void SetUp() override {
    ASSERT_TRUE(testing_support::startedOnce(&startSuite)) << "the suite could not start";
    focusViewWithNothingSelected();
  }

  static void focusViewWithNothingSelected() {
    run({"xdotool", "windowactivate", "--sync", window_});
    run({"xdotool", "windowfocus", "--sync", window_});
    // An empty spot of the view, below the two rows of icons.
    run({"xdotool", "mousemove", "--window", window_, "560", "420", "click", "1"});
  }

  // The file manager's windows on screen: the main window and each open menu.
  static std::size_t shownWindows() {
    std::string ids =
        run({"xdotool", "search", "--onlyvisible", "--class", fileManager().windowClass}).out;
    return static_cast<std::size_t>(std::count(ids.begin(), ids.end(), '\n'));
  }

  // Presses the key, then waits until one more window (a menu) is on screen.
  static bool openMenuWith(const std::string& key) {
    std::size_t before = shownWindows();
    keys({key});
    return eventually([&] { return shownWindows() > before; });
  }

  // The newest menu window's height (0 when only the main window shows).
  static int menuHeight() {
    std::string ids =
        run({"xdotool", "search", "--onlyvisible", "--class", fileManager().windowClass}).out;
    int height = 0;
    std::size_t start = 0;
    while (start < ids.size()) {
      std::size_t end = ids.find('\n', start);
      std::string id = ids.substr(start, end - start);
      start = end == std::string::npos ? ids.size() : end + 1;
      if (id.empty() || id == window_) continue;
      std::string geometry = run({"xdotool", "getwindowgeometry", "--shell", id}).out;
      std::size_t at = geometry.find("HEIGHT=");
      if (at != std::string::npos) height = std::stoi(geometry.substr(at + 7));
    }
    return height;
  }

  // A menu may show without Trovik's items: GTK 3 builds it ahead, as the selection changes, and
  // GTK 4 as it opens; on the busy machine the request may miss its deadline. Trovik's items make
  // it taller: the tallest of a few openings is the menu with them.
  static int tallestMenu(bool selectAll) {
    int tallest = 0;
    for (int i = 0; i < 3; ++i) {
      if (selectAll) keys({"ctrl+a"});
      openMenuWith("shift+F10");
      tallest = std::max(tallest, menuHeight());
      keys({"Escape"});
      eventually([] { return shownWindows() == 1; });
    }
    return tallest;
  }

  // Opens the contextual menu from the keyboard and walks to an item (down from the top, or up
  // from the bottom for a negative count); `submenuDowns` walks on into that item's submenu. A menu
  // without Trovik's items is closed and opened again; each step waits until the menu shows it.
  // What went wrong, or nothing.
  static std::string chooseFromMenu(int steps, std::optional<int> submenuDowns = std::nullopt,
                                    bool folder = false) {
    // The menu chosen from before is gone (a menu window that is still closing would count).
    if (!eventually([] { return shownWindows() == 1; })) return "a menu stays open";
    int tall = folder ? folderMenuHeight_ : itemsMenuHeight_;
    if (!eventually(
            [&] {
              if (!folder) keys({"ctrl+a"});
              // GTK 4 may map its popover before it has its final size.
              if (openMenuWith("shift+F10") && eventually([&] { return menuHeight() == tall; }, 2))
                return true;
              keys({"Escape"});
              eventually([] { return shownWindows() == 1; });
              return false;
            },
            60))
      return "no menu with Trovik's items";
    keys(std::vector<std::string>(static_cast<std::size_t>(std::abs(steps)),
                                  steps > 0 ? "Down" : "Up"));
    if (submenuDowns) {
      if (fileManager().submenusAreWindows) {
        if (!openMenuWith("Right")) return "Right opened no submenu";
      } else {
        // The submenu slides in, in the same popover, which takes the submenu's height.
        keys({"Right"});
        if (!eventually([&] { return menuHeight() != tall; })) return "Right opened no submenu";
      }
      int downs = *submenuDowns + fileManager().submenuFirstDowns;
      if (downs > 0) keys(std::vector<std::string>(static_cast<std::size_t>(downs), "Down"));
    }
    keys({"Return"});
    return "";
  }

  // Selects everything and returns the paths in the order the file manager hands them over
  // (from its own Copy).
  static std::vector<std::string> selectAllInFileManagersOrder() {
    keys({"ctrl+a"});
    return copiedByFileManager();
  }

  // What the file manager's own Copy copies (its text/uri-list), as paths.
  static std::vector<std::string> copiedByFileManager() {
    keys({"ctrl+c"});
    std::vector<std::string> paths;
    std::string list;
    eventually([&] {
      list = clipboard("text/uri-list");
      return list.find("file://") != std::string::npos;
    });
    std::size_t start = 0;
    while (start < list.size()) {
      std::size_t end = list.find_first_of("\r\n", start);
      std::string uri = list.substr(start, end - start);
      if (uri.rfind("file://", 0) == 0) paths.push_back(percentDecoded(uri.substr(7)));
      if (end == std::string::npos) break;
      start = list.find_first_not_of("\r\n", end);
      if (start == std::string::npos) break;
    }
    return paths;
  }

  // Walks the menu to an item (as chooseFromMenu) and returns what lands on the CLIPBOARD (it
  // changes from what was there). On the busy machine a key may still go astray: a walk that
  // brings no copy is closed and made again.
  static std::string copyWith(int steps, std::optional<int> submenuDowns = std::nullopt,
                              bool folder = false) {
    const std::string before = clipboard();
    std::string failures;
    for (int attempt = 0; attempt < 3; ++attempt) {
      std::string failure = chooseFromMenu(steps, submenuDowns, folder);
      std::string now;
      if (failure.empty() && eventually(
                                 [&] {
                                   now = clipboard();
                                   return now != before;
                                 },
                                 10))
        return now;
      failures += "[" + (failure.empty() ? "no copy" : failure) + "]";
      for (int i = 0; i < 3 && shownWindows() > 1; ++i) {
        keys({"Escape"});
        eventually([] { return shownWindows() == 1; }, 3);
      }
      if (folder) focusViewWithNothingSelected();
    }
    ADD_FAILURE() << failures << " the CLIPBOARD did not change from: " << before;
    return before;
  }

  static inline TempDir* home_ = nullptr;
  static inline TempDir* folder_ = nullptr;
  static inline TempDir* work_ = nullptr;
  static inline std::string realHome_, window_, busAddress_;
  static inline std::vector<std::string> env_;
  static inline pid_t fm_ = 0, settings_ = 0, bus_ = 0;
  static inline int itemsMenuHeight_ = 0, folderMenuHeight_ = 0;
};

TEST_F(FileManagerTest, CopyPathAndEachStyleCopyTheSelectionInTheFileManagersOrder) {
  std::vector<std::string> paths = selectAllInFileManagersOrder();
  ASSERT_EQ(paths.size(), 6u);
  EXPECT_EQ(copyWith(fileManager().itemsCopyPath), shownAsText(joined(paths, '\n')));

  // Copy Path As ▸ Shell-Quoted Paths: a real shell gives back each path.
  std::string shell = copyWith(fileManager().itemsCopyPathAs, 0);
  EXPECT_EQ(shellWords(shell), joined(paths, '\0') + std::string(1, '\0')) << shell;

  // Copy Path As ▸ Names Only.
  std::vector<std::string> names;
  for (const std::string& path : paths) names.push_back(path.substr(path.rfind('/') + 1));
  EXPECT_EQ(copyWith(fileManager().itemsCopyPathAs, 1), shownAsText(joined(names, '\n')));
}

TEST_F(FileManagerTest, TheFolderMenuCopiesTheFolder) {
  EXPECT_EQ(copyWith(fileManager().folderCopyPath, std::nullopt, true), folder_->path());
}

// The chords that stand for the toolbar item's click, on what the window shows: nothing selected
// (the folder), one item, everything; each chord gives the style the toolbar's rules give for its
// click (the settings' default, the other, names), read off the CLIPBOARD; the panel shows; the
// file manager's own Copy still copies files; a chord changed in the settings file acts at once.
TEST_F(FileManagerTest, TheToolbarChordsCopyWhatTheWindowShowsInTheClicksStyle) {
  if (fileManager().name == "nemo")
    GTEST_SKIP() << "Nemo tells an extension its selection only as a menu opens: no chords";
  std::string file = realHome_ + "/Library/Application Support/Trovik/settings.plist";
  auto writeSettings = [&](const std::string& dict) {
    ASSERT_EQ(python("import plistlib,os,sys\nos.makedirs(os.path.dirname(sys.argv[1]),"
                     "exist_ok=True)\nplistlib.dump(" +
                         dict + ",open(sys.argv[1],'wb'))",
                     "", {file})
                  .exitCode,
              0);
  };
  enum class Shown { kNothing, kOne, kAll };
  enum class Style { kPaths, kShell, kNames };
  struct Case {
    bool shellDefault;
    std::string chord;
    Shown shown;
    Style style;
  };
  const std::vector<Case> cases = {
      {false, "ctrl+shift+c", Shown::kNothing, Style::kPaths},
      {false, "ctrl+shift+c", Shown::kOne, Style::kPaths},
      {false, "ctrl+shift+c", Shown::kAll, Style::kPaths},
      {false, "ctrl+alt+shift+c", Shown::kAll, Style::kShell},
      {false, "ctrl+alt+shift+n", Shown::kAll, Style::kNames},
      {true, "ctrl+shift+c", Shown::kOne, Style::kShell},
      {true, "ctrl+alt+shift+c", Shown::kAll, Style::kPaths},
      {true, "ctrl+alt+shift+n", Shown::kOne, Style::kNames},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chord + (c.shellDefault ? " (shell by default)" : "") + " shown " +
                 std::to_string(int(c.shown)));
    writeSettings(c.shellDefault ? "{'defaultCopyIsShell': True}" : "{}");
    focusViewWithNothingSelected();
    std::vector<std::string> paths = {folder_->path()};
    if (c.shown == Shown::kAll) paths = selectAllInFileManagersOrder();
    if (c.shown == Shown::kOne) {
      keys({"Home"});
      paths = copiedByFileManager();
      ASSERT_EQ(paths.size(), 1u);
    }
    std::string before = clipboard();
    keys({c.chord});
    std::string copied;
    eventually([&] {
      copied = clipboard();
      return copied != before;
    });
    std::vector<std::string> expected = paths;
    if (c.style == Style::kNames)
      for (std::string& path : expected) path = path.substr(path.rfind('/') + 1);
    if (c.style == Style::kShell) {
      EXPECT_EQ(shellWords(copied), joined(expected, '\0') + std::string(1, '\0')) << copied;
    } else {
      EXPECT_EQ(copied, shownAsText(joined(expected, '\n')));
    }
  }
  // The panel confirms a chord's copy: dark, beside the pointer (24 points below it).
  std::string at = run({"xdotool", "getmouselocation", "--shell"}).out;
  int x = std::stoi(at.substr(at.find("X=") + 2)), y = std::stoi(at.substr(at.find("Y=") + 2));
  EXPECT_TRUE(eventually([&] {
    auto shot = takeScreenshot();
    return shot && shot->at(x, y + 24 + 36).r < 60 && shot->at(x - 140, y + 30).r < 60;
  })) << "no panel beside the pointer at "
      << x << "," << y;
  // The file manager's own Copy still copies files.
  focusViewWithNothingSelected();
  EXPECT_EQ(selectAllInFileManagersOrder().size(), 6u);
  // Another chord, stored by the settings, takes the place of the default at once.
  writeSettings("{'toolbarClickShortcut': '<Primary><Alt>k'}");
  focusViewWithNothingSelected();
  EXPECT_TRUE(eventually([&] {
    keys({"ctrl+alt+k"});
    return clipboard() == folder_->path();
  })) << clipboard();
  std::remove(file.c_str());
}

TEST_F(FileManagerTest, TheSettingsSwitchToShellQuotedPathsChangesTheMenu) {
  // The settings application, as its desktop entry starts it.
  settings_ = spawnGroup({std::string(TROVIK_BUILD_DIR) + "/trovik-settings"}, env_);
  ASSERT_GT(settings_, 0);
  std::string app;
  ASSERT_TRUE(eventually([&] {
    app = run({"xdotool", "search", "--onlyvisible", "--name", "^Trovik Settings$"}).out;
    return !app.empty();
  })) << "the settings did not open";
  app = app.substr(0, app.find('\n'));
  run({"xdotool", "windowactivate", "--sync", app});
  // The switch has the keyboard focus when the window opens.
  run({"xdotool", "windowfocus", "--sync", app});
  run({"xdotool", "key", "space"});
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
  stopGroup(settings_);
  focusViewWithNothingSelected();

  std::vector<std::string> paths = selectAllInFileManagersOrder();
  ASSERT_EQ(paths.size(), 6u);
  std::string shell = copyWith(fileManager().itemsCopyPath);
  EXPECT_EQ(shellWords(shell), joined(paths, '\0') + std::string(1, '\0')) << shell;
  // Plain Paths, Shell-Quoted Paths, Names Only: the third is names.
  std::string names = copyWith(fileManager().itemsCopyPathAs, 2);
  EXPECT_EQ(std::count(names.begin(), names.end(), '\n'), 6) << names;
  EXPECT_EQ(names.find('/'), std::string::npos) << names;
}

}  // namespace
