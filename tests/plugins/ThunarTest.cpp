// Trovik in a real Thunar, end to end: scripts/try.sh opens a folder with the build's plugin, on
// a session bus of the suite's own that starts the build's extension service by activation; the
// keyboard selects and opens the contextual menus; xclip reads the CLIPBOARD; Thunar's own Copy
// (its text/uri-list) says in what order Thunar hands over its selection; a real shell reads the
// shell-quoted text back. The service is stopped, killed, taken away and given a missing bundle:
// Thunar's menu still shows at once, without Trovik's items, and they come back with the service.
// Run as root under scripts/with-desktop.sh (for its display): the suite works in a mount namespace
// of its own, where a fresh folder stands in for the user's home, and its bus and the services it
// starts live there too, so the settings file it writes is not the real one.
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
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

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

std::string joined(const std::vector<std::string>& parts, char separator) {
  std::string out;
  for (const std::string& part : parts) (out.empty() ? out : out += separator) += part;
  return out;
}

std::set<std::string> lines(const std::string& text) {
  std::set<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.insert(line);
  return out;
}

class ThunarTest : public ::testing::Test {
 protected:
  // Once for the test program, from the first test's SetUp (see startedOnce).
  static void startSuite() {
    ASSERT_TRUE(std::getenv("DISPLAY") && *std::getenv("DISPLAY"))
        << "run under scripts/with-desktop.sh";
    ASSERT_EQ(getuid(), 0u) << "scripts/try.sh binds the plugin folder, which needs root";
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
    for (const char* name : {"a b.txt", "c", "it's \"q\"", "\xff\xfe odd", "new\nline"}) {
      writeFile(*folder_ / name, "");
    }
    startBus();
    startThunar();
    measureMenus();
  }

  // The heights of the items' and the folder's contextual menus with Trovik's items, once the
  // service answers (taller than without them): a menu opened while the service is slow (the
  // machine is busy) shows without them, and the tests then open it again.
  static void measureMenus() {
    ASSERT_TRUE(eventually(
        [] {
          return run({"gdbus", "call", "--address", busAddress_, "--dest", "org.trovik.Extension",
                      "--object-path", "/org/trovik/Extension", "--method",
                      "org.freedesktop.DBus.Properties.Get", "org.trovik.Extension1", "Revision"})
                     .exitCode == 0;
        },
        60))
        << "the service does not answer";
    run({"xdotool", "windowfocus", "--sync", window_});
    for (int i = 0; i < 3; ++i) {
      run({"xdotool", "mousemove", "420", "420", "click", "1"});
      folderWithItems_ = std::max(folderWithItems_, menuHeight(false));
      itemsWithItems_ = std::max(itemsWithItems_, menuHeight(true));
    }
  }

  static void TearDownTestSuite() {
    stopThunar();
    if (bus_ > 0) {
      kill(bus_, SIGTERM);
      waitpid(bus_, nullptr, 0);
    }
    delete work_;
    delete folder_;
    delete home_;
  }

  // The service as the bus starts it: the build's, or with extra arguments; or none at all.
  static void setService(std::optional<std::string> arguments) {
    std::string file = *work_ / "services/org.trovik.Extension.service";
    if (!arguments) {
      std::remove(file.c_str());
      return;
    }
    writeFile(file, "[D-BUS Service]\nName=org.trovik.Extension\nExec=" +
                        std::string(TROVIK_BUILD_DIR) + "/trovik-extension" + *arguments + "\n");
  }

  // A session bus in the suite's mount namespace, so that the services it starts read the home
  // bound above.
  static void startBus() {
    makeDirs(*work_ / "services");
    setService("");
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
    bus_ = spawnGroup({"dbus-daemon", "--config-file=" + (*work_ / "bus.conf"), "--nofork",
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

  static std::vector<std::string> thunarEnv() {
    std::vector<std::string> env = {"HOME=" + realHome_,
                                    "XDG_CONFIG_HOME=" + realHome_ + "/.config",
                                    "XDG_CACHE_HOME=" + realHome_ + "/.cache",
                                    "XDG_DATA_HOME=" + realHome_ + "/.local/share",
                                    "NO_AT_BRIDGE=1",
                                    "DBUS_SESSION_BUS_ADDRESS=" + busAddress_,
                                    "TROVIK_BUILD_DIR=" + std::string(TROVIK_BUILD_DIR),
                                    "TROVIK_NO_BUILD=1"};
    for (char** e = environ; *e; ++e) {
      std::string entry(*e);
      std::string name = entry.substr(0, entry.find('='));
      if (name != "HOME" && name != "DBUS_SESSION_BUS_ADDRESS" && name.rfind("XDG_", 0) != 0 &&
          name.rfind("SUDO_", 0) != 0 && name.rfind("TROVIK_", 0) != 0)
        env.push_back(entry);
    }
    return env;
  }

  static void startThunar() {
    thunar_ =
        spawnGroup({std::string(TROVIK_SOURCE_DIR) + "/scripts/try.sh", "thunar", folder_->path()},
                   thunarEnv(), thunarLog());
    ASSERT_GT(thunar_, 0);
    ASSERT_TRUE(eventually(
        [] {
          window_ = run({"xdotool", "search", "--onlyvisible", "--class", "Thunar"}).out;
          return !window_.empty();
        },
        120))
        << "Thunar did not open: " << readFile(thunarLog()).value_or("");
    window_ = window_.substr(0, window_.find('\n'));
  }

  static void stopThunar() {
    if (thunar_ <= 0) return;
    kill(-thunar_, SIGTERM);
    waitpid(thunar_, nullptr, 0);
    thunar_ = 0;
    eventually([] {
      return run({"xdotool", "search", "--onlyvisible", "--class", "Thunar"}).out.empty();
    });
  }

  static std::string thunarLog() { return *work_ / "thunar.log"; }

  // Ends the service the suite's bus started, if one runs, and waits until it is gone.
  static void stopService() {
    if (pid_t service = servicePid()) kill(service, SIGTERM);
    EXPECT_TRUE(eventually([] { return servicePid() == 0; }));
  }

  // The service's process id on the suite's bus, 0 if none runs.
  static pid_t servicePid() {
    ProcessResult r =
        run({"gdbus", "call", "--address", busAddress_, "--dest", "org.freedesktop.DBus",
             "--object-path", "/org/freedesktop/DBus", "--method",
             "org.freedesktop.DBus.GetConnectionUnixProcessID", "org.trovik.Extension"});
    // "(uint32 1234,)"
    std::size_t at = r.out.find("uint32 ");
    if (r.exitCode != 0 || at == std::string::npos) return 0;
    pid_t pid = std::stoi(r.out.substr(at + 7));
    return pid > 1 ? pid : 0;
  }

  void SetUp() override {
    ASSERT_TRUE(testing_support::startedOnce(&startSuite)) << "the suite could not start";
    // The view has the keyboard, with nothing selected.
    run({"xdotool", "windowfocus", "--sync", window_});
    run({"xdotool", "mousemove", "420", "420", "click", "1"});
  }

  // Thunar's windows on screen: the main window and each open menu.
  static std::set<std::string> shownWindows() {
    return lines(run({"xdotool", "search", "--onlyvisible", "--class", "Thunar"}).out);
  }

  // Presses the keys, then waits until one more Thunar window (a menu) is on screen; its id ("" if
  // none came, which fails the test when `required`).
  static std::string openMenuWith(const std::string& key, bool required = true) {
    std::set<std::string> before = shownWindows();
    keys({key});
    std::string menu;
    bool opened = eventually([&] {
      for (const std::string& id : shownWindows())
        if (!before.count(id)) menu = id;
      return !menu.empty();
    });
    if (required) {
      EXPECT_TRUE(opened) << key << " opened no menu";
    }
    return menu;
  }

  static int heightOf(const std::string& window) {
    ProcessResult geometry = run({"xdotool", "getwindowgeometry", "--shell", window});
    std::size_t at = geometry.out.find("HEIGHT=");
    return at == std::string::npos ? 0 : std::stoi(geometry.out.substr(at + 7));
  }

  // The height of the contextual menu (for everything selected, or for the folder with nothing
  // selected; Escape closes it again).
  static int menuHeight(bool selectAll, bool required = true) {
    if (selectAll) keys({"ctrl+a"});
    std::set<std::string> before = shownWindows();
    std::string menu = openMenuWith("shift+F10", required);
    if (menu.empty()) return 0;
    int height = heightOf(menu);
    keys({"Escape"});
    eventually([&] { return shownWindows() == before; });
    return height;
  }

  // The items' contextual menu's height, everything selected: itemsWithItems_ with Trovik's.
  static int itemsMenuHeight(bool selectAll = true, bool required = true) {
    return menuHeight(selectAll, required);
  }

  // Opens the contextual menu from the keyboard and walks to an item (down from the top, or up
  // from the bottom for a negative count); `submenuDowns` walks on into that item's submenu. On a
  // busy machine a menu may show without Trovik's items (it is not as tall as `withItems`) or a key
  // may go astray: then the menus are closed and it starts again.
  static void chooseFromMenu(int steps, std::optional<int> submenuDowns = std::nullopt,
                             int withItems = itemsWithItems_) {
    const bool items = withItems == itemsWithItems_;
    EXPECT_TRUE(eventually([&] {
      if (items) keys({"ctrl+a"});  // (an Escape too many would have cleared the selection)
      std::set<std::string> before = shownWindows();
      bool walked = heightOf(openMenuWith("shift+F10")) == withItems;
      if (walked) {
        keys(std::vector<std::string>(static_cast<std::size_t>(std::abs(steps)),
                                      steps > 0 ? "Down" : "Up"));
        if (submenuDowns) walked = !openMenuWith("Right", false).empty();
      }
      if (walked) return true;
      // Closes what is open, one Escape per menu.
      for (int i = 0; i < 3 && shownWindows() != before; ++i) {
        keys({"Escape"});
        eventually([&] { return shownWindows() == before; }, 2);
      }
      return false;
    })) << "no menu with Trovik's items";
    if (submenuDowns && *submenuDowns > 0)
      keys(std::vector<std::string>(static_cast<std::size_t>(*submenuDowns), "Down"));
    keys({"Return"});
  }

  // Selects everything and returns the paths in the order Thunar hands them over (from Thunar's
  // own Copy).
  static std::vector<std::string> selectAllInThunarsOrder() {
    keys({"ctrl+a"});
    return copiedByThunar();
  }

  // What Thunar's own Copy copies (its text/uri-list), as paths.
  static std::vector<std::string> copiedByThunar() {
    keys({"ctrl+c"});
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

  // Copy Path over everything selected gives the paths in Thunar's order.
  static void expectCopyPathWorks() {
    std::vector<std::string> paths = selectAllInThunarsOrder();
    std::string before = clipboard();
    chooseFromMenu(kItemsCopyPath);
    EXPECT_EQ(nextClipboard(before), shownAsText(joined(paths, '\n')));
  }

  static std::string settingsFile() {
    return realHome_ + "/Library/Application Support/Trovik/settings.plist";
  }

  // Writes the settings file as Python's plistlib writes `dict` (a Python literal).
  static void writeSettings(const std::string& dict) {
    ASSERT_EQ(python("import plistlib,os,sys\nos.makedirs(os.path.dirname(sys.argv[1]),"
                     "exist_ok=True)\nplistlib.dump(" +
                         dict + ",open(sys.argv[1],'wb'))",
                     "", {settingsFile()})
                  .exitCode,
              0);
  }

  // Thunar's items menu ends with ours, then Properties... (what comes before depends on the
  // items); the folder's menu: Create Folder..., Create Document, (Paste), Open Terminal Here (from
  // Thunar's own custom actions, which stay beside ours), then ours.
  static constexpr int kItemsCopyPath = -3;
  static constexpr int kItemsCopyPathAs = -2;
  static constexpr int kFolderCopyPath = 4;

  static inline TempDir *home_ = nullptr, *folder_ = nullptr, *work_ = nullptr;
  static inline std::string realHome_, window_, busAddress_;
  static inline pid_t thunar_ = 0, bus_ = 0;
  static inline int itemsWithItems_ = 0, folderWithItems_ = 0;
};

TEST_F(ThunarTest, CopyPathAndEachStyleCopyTheSelectionInThunarsOrder) {
  std::vector<std::string> paths = selectAllInThunarsOrder();
  ASSERT_EQ(paths.size(), 6u);
  std::string before = clipboard();
  chooseFromMenu(kItemsCopyPath);
  EXPECT_EQ(nextClipboard(before), shownAsText(joined(paths, '\n')));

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
  EXPECT_EQ(nextClipboard(before), shownAsText(joined(names, '\n')));
}

TEST_F(ThunarTest, TheFolderMenuCopiesTheFolderAndThePanelShowsBesideThePointer) {
  std::string before = clipboard();
  chooseFromMenu(kFolderCopyPath, std::nullopt, folderWithItems_);
  EXPECT_EQ(nextClipboard(before), folder_->path());
  // The panel, dark, under the pointer that clicked at (420, 420): 24 points below it.
  EXPECT_TRUE(eventually([] {
    auto shot = takeScreenshot();
    return shot && shot->at(420, 420 + 24 + 36).r < 60 && shot->at(420 - 140, 420 + 30).r < 60;
  })) << "no panel beside the pointer";
}

TEST_F(ThunarTest, TheSettingsFromTheEditMenuSwitchToShellQuotedPaths) {
  // Edit ▸ Trovik Settings... (just above Preferences..., the last item) opens the application.
  openMenuWith("alt+e");
  keys({"Up", "Up", "Return"});
  std::string app;
  ASSERT_TRUE(eventually([&] {
    app = run({"xdotool", "search", "--onlyvisible", "--name", "^Trovik Settings$"}).out;
    return !app.empty();
  })) << "the settings did not open";
  app = app.substr(0, app.find('\n'));
  run({"xdotool", "windowfocus", "--sync", app});
  // The switch has the keyboard focus when the window opens.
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
  EXPECT_EQ(std::count(names.begin(), names.end(), '/'), 0) << names;
  EXPECT_NE(names.find("a b.txt"), std::string::npos) << names;
  // Back to plain paths for the tests after this one.
  std::remove(file.c_str());
}

// The chords that stand for the toolbar item's click, on what the window shows: nothing selected
// (the folder), one item, everything; each chord gives the style the toolbar's rules give for its
// click (the settings' default, the other, names), read off the CLIPBOARD; Thunar's own Copy
// still copies files; a chord changed in the settings file acts at once.
TEST_F(ThunarTest, TheToolbarChordsCopyWhatTheWindowShowsInTheClicksStyle) {
  std::string file = settingsFile();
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
      {false, "ctrl+alt+shift+n", Shown::kNothing, Style::kNames},
      {true, "ctrl+shift+c", Shown::kOne, Style::kShell},
      {true, "ctrl+alt+shift+c", Shown::kAll, Style::kPaths},
      {true, "ctrl+alt+shift+n", Shown::kOne, Style::kNames},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chord + (c.shellDefault ? " (shell by default)" : "") + " shown " +
                 std::to_string(int(c.shown)));
    writeSettings(c.shellDefault ? "{'defaultCopyIsShell': True}" : "{}");
    run({"xdotool", "windowfocus", "--sync", window_});
    run({"xdotool", "mousemove", "420", "420", "click", "1"});  // nothing selected
    std::vector<std::string> paths;
    if (c.shown == Shown::kAll) paths = selectAllInThunarsOrder();
    if (c.shown == Shown::kOne) {
      keys({"Home"});
      paths = copiedByThunar();
      ASSERT_EQ(paths.size(), 1u);
    }
    if (c.shown == Shown::kNothing) paths = {folder_->path()};
    std::string before = clipboard();
    keys({c.chord});
    std::string copied = nextClipboard(before);
    std::vector<std::string> expected = paths;
    if (c.style == Style::kNames)
      for (std::string& path : expected) path = path.substr(path.rfind('/') + 1);
    if (c.style == Style::kShell) {
      ProcessResult words =
          run({"sh", "-c", "eval \"set -- $1\"; printf '%s\\0' \"$@\"", "sh", copied});
      EXPECT_EQ(words.out, joined(expected, '\0') + std::string(1, '\0')) << copied;
    } else {
      EXPECT_EQ(copied, shownAsText(joined(expected, '\n')));
    }
  }
  // The panel confirms a chord's copy beside the pointer.
  EXPECT_TRUE(eventually([] {
    auto shot = takeScreenshot();
    return shot && shot->at(420, 420 + 24 + 36).r < 60 && shot->at(420 - 140, 420 + 30).r < 60;
  })) << "no panel beside the pointer";
  // Thunar's own Copy still copies files.
  run({"xdotool", "mousemove", "420", "420", "click", "1"});
  EXPECT_EQ(selectAllInThunarsOrder().size(), 6u);
  // Another chord, stored by the settings, takes the place of the default at once.
  writeSettings("{'toolbarClickShortcut': '<Primary><Alt>k'}");
  std::string before = clipboard();
  run({"xdotool", "mousemove", "420", "420", "click", "1"});
  EXPECT_TRUE(eventually([&] {
    keys({"ctrl+alt+k"});
    return clipboard() == folder_->path();
  })) << clipboard();
  std::remove(file.c_str());
}

// With the option on, the copy is on PRIMARY too (what a middle click or xterm's Shift+Insert
// pastes), exactly; with it off (the default), PRIMARY holds nothing of Trovik's.
TEST_F(ThunarTest, ThePrimarySelectionHoldsTheCopyOnlyWithTheOption) {
  for (bool option : {false, true}) {
    SCOPED_TRACE(option ? "option on" : "option off");
    writeSettings(option ? "{'alsoSetPrimarySelection': True}" : "{}");
    run({"xdotool", "windowfocus", "--sync", window_});
    run({"xdotool", "mousemove", "420", "420", "click", "1"});
    std::vector<std::string> paths = selectAllInThunarsOrder();
    std::string before = clipboard();
    keys({"ctrl+shift+c"});
    std::string copied = nextClipboard(before);
    ASSERT_EQ(copied, shownAsText(joined(paths, '\n')));
    auto primary = [] {
      return run({"xclip", "-o", "-selection", "primary", "-t", "UTF8_STRING"}).out;
    };
    if (option) {
      EXPECT_TRUE(eventually([&] { return primary() == copied; })) << primary();
    } else {
      EXPECT_NE(primary(), copied);
    }
  }
  std::remove(settingsFile().c_str());
}

TEST_F(ThunarTest, AHungKilledOrAbsentServiceCostsOnlyTrovikItems) {
  const int withItems = itemsWithItems_;
  pid_t service = servicePid();
  ASSERT_GT(service, 0);

  // Hung: the menu shows without Trovik's items, and again at once while it stays hung.
  ASSERT_EQ(kill(service, SIGSTOP), 0);
  const int without = itemsMenuHeight();
  EXPECT_LT(without, withItems);
  EXPECT_EQ(itemsMenuHeight(), without);
  // Going on again: the items come back.
  ASSERT_EQ(kill(service, SIGCONT), 0);
  EXPECT_TRUE(eventually([&] { return itemsMenuHeight() == withItems; }, 30));

  // Killed while it is asked (hung, with a request waiting): the next one starts a new service.
  ASSERT_EQ(kill(service, SIGSTOP), 0);
  EXPECT_EQ(itemsMenuHeight(), without);
  ASSERT_EQ(kill(service, SIGKILL), 0);
  EXPECT_TRUE(eventually([&] { return itemsMenuHeight() == withItems; }, 30));
  EXPECT_NE(servicePid(), service);
  expectCopyPathWorks();

  // Absent: no service to start.
  setService(std::nullopt);
  stopService();
  EXPECT_EQ(itemsMenuHeight(), without);
  setService("");
  EXPECT_TRUE(eventually([&] { return itemsMenuHeight() == withItems; }, 30));
  expectCopyPathWorks();
}

TEST_F(ThunarTest, AMissingBundleIsOneClearMessageAndTheMenuStillShows) {
  const int withItems = itemsWithItems_;
  setService(" --bundle /nonexistent/Trovik.appex");
  stopService();
  // The menus show without Trovik's items; Thunar's log names the missing bundle, once.
  std::string log;
  EXPECT_TRUE(eventually([&] {
    EXPECT_LT(itemsMenuHeight(), withItems);
    log = readFile(thunarLog()).value_or("");
    return log.find("/nonexistent/Trovik.appex") != std::string::npos;
  })) << log;
  for (int i = 0; i < 2; ++i) EXPECT_LT(itemsMenuHeight(), withItems);
  log = readFile(thunarLog()).value_or("");
  std::size_t first = log.find("/nonexistent/Trovik.appex");
  EXPECT_EQ(log.find("/nonexistent/Trovik.appex", first + 1), std::string::npos) << log;
  setService("");
  stopService();
  EXPECT_TRUE(eventually([&] { return itemsMenuHeight() == withItems; }, 30));
}

TEST_F(ThunarTest, NothingLeaksPerMenuWithTenThousandFilesSelected) {
  TempDir big;
  for (int i = 0; i < 10000; ++i) writeFile(big / ("file " + std::to_string(i)), "");
  // Thunar opens the big folder in a window of its own (the running Thunar is asked over the bus).
  std::string name = big.path().substr(big.path().rfind('/') + 1);
  run({"thunar", big.path()}, "", {"DBUS_SESSION_BUS_ADDRESS=" + busAddress_});
  std::string window;
  ASSERT_TRUE(eventually([&] {
    window = run({"xdotool", "search", "--onlyvisible", "--name", name}).out;
    return !window.empty();
  }));
  window = window.substr(0, window.find('\n'));
  run({"xdotool", "windowfocus", "--sync", window});
  pid_t pid = std::stoi(run({"xdotool", "getwindowpid", window}).out);
  ASSERT_EQ(pid, std::stoi(run({"xdotool", "getwindowpid", window_}).out));
  auto resident = [pid] {
    std::string status = readFile("/proc/" + std::to_string(pid) + "/status").value_or("");
    std::size_t at = status.find("VmRSS:");
    return at == std::string::npos ? 0L : std::stol(status.substr(at + 6));  // kB
  };
  // Warm (caches, the service); each of the 100 menus counted is one with Trovik's items (the
  // tallest), opened again if the busy machine made it miss them.
  int height = 0;
  ASSERT_TRUE(eventually([&] { return (height = itemsMenuHeight(true, false)) > 0; }));
  for (int i = 0; i < 10; ++i) height = std::max(height, itemsMenuHeight(false, false));
  long before = resident();
  // (A key press now and then goes astray among 10,000 icons: the menu is opened again. A menu
  // that never shows with Trovik's items ends the test rather than its hundred waits.)
  for (int i = 0; i < 100; ++i)
    ASSERT_TRUE(eventually([&] { return itemsMenuHeight(false, false) == height; }))
        << "menu " << i << " never showed " << height << " pixels high";
  long after = resident();
  // Each menu once kept its whole selection (about 4 MB at 10,000 files): now 100 menus leave
  // less than 4 MB in all, the allocator's own slack included.
  EXPECT_LT(after - before, 4096) << before << " kB before, " << after << " kB after";
  RecordProperty("VmRSSBeforeKb", std::to_string(before));
  RecordProperty("VmRSSAfterKb", std::to_string(after));
  std::printf("VmRSS before %ld kB, after 100 menus %ld kB\n", before, after);
  keys({"ctrl+w"});
  EXPECT_TRUE(eventually([&] {
    return run({"xdotool", "search", "--onlyvisible", "--name", name}).out.empty();
  }));
}

TEST_F(ThunarTest, TheCopyStillPastesAfterThunarHasQuit) {
  std::vector<std::string> paths = selectAllInThunarsOrder();
  std::string before = clipboard();
  chooseFromMenu(kItemsCopyPath);
  ASSERT_EQ(nextClipboard(before), shownAsText(joined(paths, '\n')));
  stopThunar();
  EXPECT_EQ(clipboard(), shownAsText(joined(paths, '\n')));
  startThunar();
}

}  // namespace
