// What the tests of file managers on Wayland share: the keys and screenshots of the X display
// weston draws on, the clipboard as a Wayland client reads it, and a contextual menu walked from
// the keyboard only once it shows, with Trovik's items, at rest.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/support/Screenshot.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaylandOutput.h"

namespace wayland_desktop {

using testing_support::eventually;
using testing_support::run;
using testing_support::Screenshot;

// The X display weston draws on, and the Wayland clipboard (tests/support/WaylandOutput.h).
using testing_support::onOutput;
using testing_support::sameShot;
using testing_support::wlPaste;

inline void keys(std::vector<std::string> names) {
  testing_support::keysOnOutput(std::move(names));
}

inline std::optional<Screenshot> screen() {
  return testing_support::screenOfOutput();
}

// The screen once it has stayed the same for `quiet` seconds and two shots in a row (nothing
// moves; a confirmation panel stays on screen for about a second before it fades).
inline std::optional<Screenshot> atRest(std::optional<Screenshot> last = screen(),
                                        double quiet = 0) {
  auto since = std::chrono::steady_clock::now();
  if (!eventually(
          [&] {
            auto now = screen();
            if (!sameShot(now, last)) {
              last = std::move(now);
              since = std::chrono::steady_clock::now();
              return false;
            }
            return std::chrono::steady_clock::now() - since >= std::chrono::duration<double>(quiet);
          },
          20))
    return std::nullopt;
  return last;
}

// The screen once it differs from `before` and has come to rest (for `quiet` seconds).
inline std::optional<Screenshot> atRestAfterChange(const std::optional<Screenshot>& before,
                                                   double quiet = 0) {
  std::optional<Screenshot> changed;
  if (!eventually(
          [&] {
            changed = screen();
            return !sameShot(changed, before);
          },
          5))
    return std::nullopt;
  return atRest(std::move(changed), quiet);
}

// The height of the rows that differ between two shots (0 when none does).
inline int changedHeight(const Screenshot& a, const Screenshot& b) {
  int top = -1, bottom = -1;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; x += 2)
      if (!(a.at(x, y) == b.at(x, y))) {
        if (top < 0) top = y;
        bottom = y;
        break;
      }
  return top < 0 ? 0 : bottom - top + 1;
}

// Whether the service on the session bus answers a menu request within two minutes (started by
// activation and with the extension loaded, so that a file manager's first menu does not miss
// its plugin's deadline and show without Trovik's items).
inline bool serviceAnswersMenus() {
  return eventually(
      [] {
        return run({"gdbus", "call", "--session", "--dest", "org.trovik.Extension", "--object-path",
                    "/org/trovik/Extension", "--method", "org.trovik.Extension1.GetMenu", "0",
                    "@aay [[0x2f, 0x74, 0x6d, 0x70]]", "@ay [0x2f, 0x74, 0x6d, 0x70]", "{}"})
                   .exitCode == 0;
      },
      120);
}

// What trovik-host copies for `paths` with `action` (copyPaths:, copyShell: or copyNames:) with a
// fresh home's settings: the text that a file manager's copy of the same selection must equal,
// byte for byte.
inline std::string hostText(const std::string& action, const std::vector<std::string>& paths) {
  testing_support::TempDir home;
  const std::string out = home / "pasteboard";
  std::vector<std::string> argv = {TROVIK_HOST_BINARY, "--user-home", home.path(),
                                   "--pasteboard-out", out};
  for (const std::string& path : paths) argv.insert(argv.end(), {"--select", path});
  argv.insert(argv.end(), {"action", action});
  testing_support::ProcessResult made = run(argv);
  EXPECT_EQ(made.exitCode, 0) << made.err;
  return testing_support::readFile(out).value_or("");
}

// The steps that find Trovik's items by their titles (see walkToItems): Copy Path, or Copy Path As
// and one of its submenu's items. `up` is the key that moves through the menu.
inline std::vector<std::string> copyPathItem() {
  return {"Up:Copy Path"};
}
inline std::vector<std::string> copyPathAsItem(const std::string& item) {
  return {"Up:Copy Path As", "Right", "Down:" + item};
}

// Moves the keyboard through the menu that has it to the items that `steps` find by their titles
// (tests/wayland/menu-walk.py: KEY:TITLE presses KEY until the item titled TITLE has the focus, as
// the toolkit tells AT-SPI; KEY alone presses it once, as Right opens a submenu). Where an item
// stands in its menu does not matter: a file manager or a desktop may add items of its own (KDE's
// activity manager adds "Activities" to Dolphin's). False, with why, when an item was not reached.
// The file manager must speak to the accessibility bus (accessibleEnvironment()) of the session
// bus in `sessionBus` (this process's when empty).
inline bool walkToItems(const std::vector<std::string>& steps, std::string* why = nullptr,
                        const std::string& sessionBus = "") {
  std::vector<std::string> argv = {"/usr/bin/python3", TROVIK_MENU_WALK};
  argv.insert(argv.end(), steps.begin(), steps.end());
  std::vector<std::string> environment;
  if (!sessionBus.empty()) environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + sessionBus);
  testing_support::ProcessResult walked = run(argv, "", environment);
  if (why) *why = walked.err;
  return walked.exitCode == 0;
}

// What a file manager's environment needs for its menus to reach AT-SPI: GTK's bridge (which
// scripts/with-desktop.sh keeps off with NO_AT_BRIDGE) and Qt's, whatever the desktop's setting.
inline std::vector<std::string> accessibleEnvironment() {
  return {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1", "QT_ACCESSIBILITY=1"};
}

// A contextual menu walked from the keyboard. Keys sent while a menu or submenu is still sliding
// in go astray, so each step waits until the screen is at rest; a walk whose copy never arrives
// (a key lost all the same on the busy machine) is closed and walked again.
class MenuWalker {
 public:
  // `select` selects what the menu is for (clicks, keys), and `open` then shows the menu (a click,
  // or keys); `panelShows` tells whether a screenshot shows the confirmation panel of a copy.
  MenuWalker(std::function<void()> select, std::function<void()> open,
             std::function<bool(const Screenshot&)> panelShows)
      : select_(std::move(select)), open_(std::move(open)), panelShows_(std::move(panelShows)) {}

  // Opens the menu once and closes it again. Under mutter the first right click in Thunar's new
  // window was seen to open the folder's menu, although the pointer was on a selected icon.
  void openAndClose() {
    auto [before, menu] = selectAndOpen();
    close(before);
  }

  // Walks to the item that `steps` find by their titles (walkToItems) and activates it, once the
  // panel of an earlier copy has gone (it would fade while the menu opens, and its change be taken
  // for the menu's) and the screen is at rest. False, the menu closed and why in lastFailure(),
  // when a step showed nothing or found no such item (a menu that shows without Trovik's items,
  // its request having missed the plugin's deadline on the busy machine, has none).
  bool walk(const std::vector<std::string>& steps) {
    if (!eventually(
            [&] {
              auto shot = screen();
              return shot && !panelShows_(*shot);
            },
            20))
      lastFailure_ += "[a panel stayed]";
    std::optional<Screenshot> before;
    std::tie(before, menu_) = selectAndOpen();
    if (!before) lastFailure_ += "[the screen never came to rest]";
    if (!menu_) {
      auto now = screen();
      lastFailure_ += "[no menu showed; the screen: " +
                      (now ? testing_support::keepScreenshot(*now, "no-menu") : "none") + "]";
      close(before);
      return false;
    }
    std::string why;
    if (!walkToItems(steps, &why)) {
      lastFailure_ += "[" + why + "]";
      close(before);
      return false;
    }
    keys({"Return"});
    return true;
  }

  // Walks as walk() does and returns the clipboard once `arrived` holds for it (read with
  // wl-paste, which takes the keyboard focus for a moment). A walk whose copy never arrives is
  // closed and made again; nothing when no walk brought one.
  std::optional<std::string> copyWith(const std::vector<std::string>& steps,
                                      const std::function<bool(const std::string&)>& arrived) {
    lastFailure_.clear();
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (!walk(steps)) continue;
      std::string now;
      if (eventually([&] { return arrived(now = wlPaste()); }, 10)) return now;
      lastFailure_ += "[no copy arrived: \"" + now + "\" on the clipboard; the menu walked: " +
                      (menu_ ? testing_support::keepScreenshot(*menu_, "menu") : "none") + "]";
      close(std::nullopt);
    }
    return std::nullopt;
  }

  // Walks as walk() does until a walk's copy shows the panel (within ten seconds of the walk), up
  // to three walks; whether one did, and why not in lastFailure().
  bool panelAfterWalk(const std::vector<std::string>& steps) {
    lastFailure_.clear();
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (!walk(steps)) continue;
      std::optional<Screenshot> last;
      if (eventually(
              [&] {
                auto shot = screen();
                if (shot) last = std::move(shot);
                return last && panelShows_(*last);
              },
              10))
        return true;
      lastFailure_ += "[no panel showed; the menu walked: " +
                      (menu_ ? testing_support::keepScreenshot(*menu_, "menu") : "none") +
                      ", the last screenshot: " +
                      (last ? testing_support::keepScreenshot(*last, "no-panel") : "none") + "]";
      close(std::nullopt);
    }
    return false;
  }

  // An item to copy with, and how its copy is known on the clipboard.
  struct Copy {
    std::vector<std::string> steps;
    std::function<bool(const std::string&)> arrived;
  };
  // Makes `copies` copies in a row, taking the items in turn (so that each copy differs from the
  // one before it), and returns how many were lost: walked to and activated, yet not on the
  // clipboard within ten seconds. A copy is never made again. A walk that could not reach its
  // item (no menu, a menu without Trovik's items) is walked again, up to three times, and counts
  // as lost when none could. Stops once three are lost (each costs its ten seconds, and three
  // tell enough); what went wrong is in lastFailure().
  int lostCopies(const std::vector<Copy>& items, int copies) {
    lastFailure_.clear();
    int lost = 0;
    for (int i = 0; i < copies && lost < 3; ++i) {
      const Copy& item = items[static_cast<std::size_t>(i) % items.size()];
      bool walked = false;
      for (int attempt = 0; attempt < 3 && !walked; ++attempt) walked = walk(item.steps);
      std::string now;
      if (walked && eventually([&] { return item.arrived(now = wlPaste()); }, 10)) continue;
      ++lost;
      lastFailure_ += "[copy " + std::to_string(i + 1) + " lost" +
                      (walked ? ": \"" + now + "\" on the clipboard" : ": no walk reached it") +
                      "]";
      close(std::nullopt);
    }
    return lost;
  }

  // What went wrong in the walks since the last copyWith, panelAfterWalk or lostCopies began.
  const std::string& lastFailure() const { return lastFailure_; }

 private:
  // Selects, then opens the menu: the screen at rest before it opens, and once it has opened and
  // come to rest. The selection shows before the menu opens, so that the change that follows is the
  // menu's (a change of the selection taken for it would send the menu's keys to the view).
  std::pair<std::optional<Screenshot>, std::optional<Screenshot>> selectAndOpen() {
    select_();
    // A file manager may say what is selected a moment later (Nautilus's floating bar).
    auto before = atRest(screen(), 0.6);
    open_();
    // At rest for a moment: a menu that has just shown may not have the keyboard yet.
    return {before, atRestAfterChange(before, 0.3)};
  }

  // Escape until the menu (and any submenu) has gone (once, when what was before is not known).
  static void close(const std::optional<Screenshot>& before) {
    for (int i = 0; i < 3; ++i) {
      keys({"Escape"});
      auto now = atRest();
      if (!before || (now && changedHeight(*before, *now) < 40)) return;
    }
  }

  std::function<void()> select_, open_;
  std::function<bool(const Screenshot&)> panelShows_;
  std::string lastFailure_;
  std::optional<Screenshot> menu_;  // the menu of the latest walk, at rest
};

}  // namespace wayland_desktop
