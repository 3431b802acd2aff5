// A copy from a real Thunar is announced (label thunar; root, under scripts/with-desktop.sh):
// scripts/try.sh opens a folder in Thunar with the build's plugin, on a session bus of the test's
// own that starts the build's extension service by activation, with the accessibility bus
// running there; the contextual menu's "Copy Path" is found and chosen by its title through AT-SPI,
// as a screen reader's user would; the panel that trovik-desktop shows for the service is heard on
// the bus as a notification in the panel's words.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>

#include "tests/desktop/AtSpiSupport.h"
#include "tests/service/ServiceBus.h"
#include "tests/support/TestSupport.h"

using namespace atspi_test;
using namespace testing_support;
using nlohmann::json;

namespace {

TEST(ThunarAnnounceTest, CopyPathChosenThroughAssistiveTechnologyIsAnnounced) {
  ASSERT_TRUE(std::getenv("DISPLAY") && *std::getenv("DISPLAY")) << "run under with-desktop.sh";
  ASSERT_EQ(getuid(), 0u) << "scripts/try.sh binds the plugin folder, which needs root";
  TempDir folder, home, work;
  // The session: a bus whose services (the extension service, its desktop helper) see the
  // display and may use GTK's accessibility bridge, and the accessibility bus on it.
  service_test::PrivateBus session({"--user-home", home.path()},
                                   {std::string("DISPLAY=") + std::getenv("DISPLAY"),
                                    "NO_AT_BRIDGE=0", "LANG=en_US.UTF-8", "LC_ALL=", "LANGUAGE="});
  const std::string onSession = "DBUS_SESSION_BUS_ADDRESS=" + session.address();
  AccessibilityBus bus(session.address());
  ASSERT_TRUE(bus.started()) << "the accessibility bus did not start";
  const std::string file = folder / "report.txt";
  writeFile(file, "");

  // What the panel will say: the same copy on the simulated desktop.
  ProcessResult simulated = run({TROVIK_HOST_BINARY, "--json", "--user-home", home.path(),
                                 "--select", file, "action", "copyPaths:"},
                                "", {"LANG=en_US.UTF-8", "LC_ALL=", "LANGUAGE="});
  ASSERT_EQ(simulated.exitCode, 0) << simulated.err;
  json said = json::parse(simulated.out)["huds"][0];
  std::string title = said["title"], detail = said["detail"];

  std::string ready = work / "ready";
  auto probe = std::async(std::launch::async, [&] {
    return run({kPython, ATSPI_PROBE, "announced", "60", title, ready}, "", {onSession});
  });
  ASSERT_TRUE(eventually([&] { return std::ifstream(ready).good(); }));

  // Thunar with GTK's accessibility bridge (scripts/with-desktop.sh turns it off), its settings
  // and caches in folders of the test's.
  std::string env = "env -u NO_AT_BRIDGE LANG=en_US.UTF-8 LC_ALL= LANGUAGE= TROVIK_NO_BUILD=1 '" +
                    onSession + "'";
  env += " TROVIK_BUILD_DIR=" + std::string(TROVIK_BUILD_DIR) + " HOME=" + home.path();
  for (const char* xdg : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) {
    env += std::string(" ") + xdg + "=" + home.path() + "/" + xdg;
  }
  int thunar = startInBackground("exec " + env + " " + TROVIK_SOURCE_DIR +
                                 "/scripts/try.sh thunar " + folder.path());
  std::string window;
  ASSERT_TRUE(eventually(
      [&] {
        window = run({"xdotool", "search", "--onlyvisible", "--class", "thunar"}).out;
        return !window.empty();
      },
      30))
      << "Thunar never showed";
  window = window.substr(0, window.find('\n'));
  run({"xdotool", "windowfocus", "--sync", window});
  run({"xdotool", "key", "--delay", "60", "ctrl+a", "shift+F10"});
  ProcessResult chosen = run({kPython, ATSPI_CLICK, "thunar", "Copy Path", "30"}, "", {onSession});
  EXPECT_EQ(chosen.exitCode, 0) << "no \"Copy Path\" item: " << chosen.err;

  ProcessResult heard = probe.get();
  std::vector<json> windows = jsonLines(heard.out);
  auto found = std::find_if(windows.begin(), windows.end(),
                            [&](const json& w) { return w["name"] == title; });
  EXPECT_NE(found, windows.end()) << "never announced: " << heard.out << heard.err;
  if (found != windows.end()) {
    EXPECT_EQ((*found)["app"], "trovik-desktop");
    EXPECT_EQ((*found)["role"], "notification");
    EXPECT_EQ((*found)["description"], detail);
  }
  EXPECT_EQ(run({"xclip", "-o", "-selection", "clipboard"}).out, file);

  // Thunar quits, the session's bus and service go with the test, and the helper leaves once
  // another client takes the CLIPBOARD.
  run({"sh", "-c", env + " thunar -q"});
  EXPECT_TRUE(eventually([&] { return !alive(thunar); }, 30)) << "Thunar stayed";
  if (alive(thunar)) ::kill(thunar, SIGTERM);
  run({"sh", "-c", "xclip -selection clipboard -i /dev/null >/dev/null 2>&1"});
}

}  // namespace
