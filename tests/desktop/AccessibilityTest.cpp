// What assistive technology and the desktop's own settings make of Trovik's windows on a real X11
// display (label desktop, under scripts/with-desktop.sh): the panel announced on the accessibility
// bus in the words it shows, read by pyatspi from at-spi2-core's registry; the settings window's
// switch named by its label; the panel following the desktop's text size, colour scheme, contrast
// and motion settings, seen in screenshots and in the backend's log of the alphas it paints.
//
// Each test that needs the accessibility bus starts at-spi2-core's bus launcher itself and stops
// it by its process id.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/desktop/AtSpiSupport.h"
#include "tests/service/ServiceBus.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestSupport.h"

using namespace atspi_test;
using namespace testing_support;
using nlohmann::json;

namespace {

constexpr Rgb kRoot{51, 102, 204};

class AccessibilityTest : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_FALSE(std::getenv("DISPLAY") == nullptr || !*std::getenv("DISPLAY"))
        << "these tests need a display: run them under scripts/with-desktop.sh";
    ASSERT_EQ(run({"xsetroot", "-solid", "#3366cc"}).exitCode, 0);
  }
  void TearDown() override {
    // No key left down for the next window that has the focus.
    run({"xdotool", "keyup", "Escape"});
  }
  // at-spi2-core's accessibility bus, as a desktop session starts it.
  void startAccessibilityBus() {
    bus_ = std::make_unique<AccessibilityBus>();
    ASSERT_TRUE(bus_->started()) << "the accessibility bus did not start";
  }
  // trovik-host --desktop copying /tmp/a, in the background, with GTK's accessibility bridge
  // allowed (scripts/with-desktop.sh turns it off for everything else) and these settings.
  std::future<ProcessResult> copyInBackground(std::vector<std::string> env = {}) {
    std::vector<std::string> args = {"env",       "-u",     "NO_AT_BRIDGE", TROVIK_HOST_BINARY,
                                     "--desktop", "--json", "--user-home",  home_.path(),
                                     "--select",  "/tmp/a", "action",       "copyPaths:"};
    env.insert(env.begin(), {"LC_ALL=", "LANGUAGE="});
    if (std::none_of(env.begin(), env.end(), [](auto& e) { return e.starts_with("LANG="); })) {
      env.push_back("LANG=en_US.UTF-8");
    }
    if (std::none_of(env.begin(), env.end(), [](auto& e) { return e.starts_with("XDG_CONFIG"); })) {
      env.push_back("XDG_CONFIG_HOME=" + config_.path());  // no settings of the machine's
    }
    if (std::none_of(env.begin(), env.end(), [](auto& e) { return e.starts_with("GSETTINGS"); })) {
      env.push_back("GSETTINGS_BACKEND=memory");
    }
    return std::async(std::launch::async, [args, env] { return run(args, "", env); });
  }
  json report(std::future<ProcessResult>& running) {
    ProcessResult done = running.get();
    EXPECT_EQ(done.exitCode, 0) << done.err;
    return done.exitCode == 0 ? json::parse(done.out) : json();
  }
  // GTK's settings file and GNOME's settings (GLib's keyfile backend) in a folder of the test's.
  std::vector<std::string> desktopSettings(const std::string& gtk, const std::string& gnome) {
    std::string folder = config_.path();
    run({"mkdir", "-p", folder + "/gtk-3.0", folder + "/glib-2.0/settings"});
    std::ofstream(folder + "/gtk-3.0/settings.ini") << "[Settings]\n" << gtk;
    std::ofstream(folder + "/glib-2.0/settings/keyfile") << "[org/gnome/desktop/interface]\n"
                                                         << gnome;
    return {"XDG_CONFIG_HOME=" + folder, "GSETTINGS_BACKEND=keyfile"};
  }

  TempDir home_, config_, work_;
  std::unique_ptr<AccessibilityBus> bus_;  // last: it goes first
};

// A screen reader hears the panel: while it shows, trovik-host has a window in the registry with
// the notification role, named by the panel's title and described by its detail, in the words and
// the language the panel shows them (the report's, in English and in German).
TEST_F(AccessibilityTest, ThePanelIsAnnouncedInTheWordsAndLanguageItShows) {
  startAccessibilityBus();
  for (const char* lang : {"en_US.UTF-8", "de_DE.UTF-8"}) {
    SCOPED_TRACE(lang);
    // What the panel will say, from a run of the same copy on the simulated desktop.
    ProcessResult simulated = run({TROVIK_HOST_BINARY, "--json", "--user-home", home_.path(),
                                   "--select", "/tmp/a", "action", "copyPaths:"},
                                  "", {std::string("LANG=") + lang, "LC_ALL=", "LANGUAGE="});
    ASSERT_EQ(simulated.exitCode, 0) << simulated.err;
    json said = json::parse(simulated.out)["huds"][0];
    std::string title = said["title"], detail = said["detail"];

    std::string ready = work_ / (std::string("ready-") + lang);
    auto probe = std::async(std::launch::async, [&] {
      return run({kPython, ATSPI_PROBE, "announced", "20", title, ready});
    });
    ASSERT_TRUE(eventually([&] { return std::ifstream(ready).good(); }))
        << "the listener did not start";
    auto running = copyInBackground({std::string("LANG=") + lang});
    ProcessResult heard = probe.get();
    json shown = report(running);
    ASSERT_EQ(heard.exitCode, 0) << "never announced: " << heard.out << heard.err;
    std::vector<json> windows = jsonLines(heard.out);
    auto found = std::find_if(windows.begin(), windows.end(),
                              [&](const json& w) { return w["name"] == title; });
    ASSERT_NE(found, windows.end()) << heard.out;
    EXPECT_EQ((*found)["app"], "trovik-host");
    EXPECT_EQ((*found)["role"], "notification");
    EXPECT_EQ((*found)["description"], detail);
    EXPECT_EQ(shown["huds"][0]["title"], title);
  }
}

// The same for a copy made through the extension service, as a file manager's plugin on X11 asks
// for one: the service draws the panel and trovik-desktop shows it, and announces it, with the
// words that came with it. With animations off on the desktop (which trovik-desktop tells the
// service), the panel it shows has no step of a fade either.
TEST_F(AccessibilityTest, APanelShownForTheServiceIsAnnouncedAndFollowsTheMotionSetting) {
  startAccessibilityBus();
  ProcessResult simulated = run({TROVIK_HOST_BINARY, "--json", "--user-home", home_.path(),
                                 "--select", "/tmp/a", "action", "copyPaths:"},
                                "", {"LANG=en_US.UTF-8", "LC_ALL=", "LANGUAGE="});
  ASSERT_EQ(simulated.exitCode, 0) << simulated.err;
  json said = json::parse(simulated.out)["huds"][0];
  std::string title = said["title"], detail = said["detail"];
  for (bool animations : {true, false}) {
    SCOPED_TRACE(animations ? "animations on" : "animations off");
    std::string log = work_ / (animations ? "service-alpha-on" : "service-alpha-off");
    std::vector<std::string> env = desktopSettings(
        std::string("gtk-enable-animations=") + (animations ? "true" : "false") + "\n", "");
    env.insert(env.end(),
               {"TROVIK_WINDOW_ALPHA_LOG=" + log, "NO_AT_BRIDGE=0", "LANG=en_US.UTF-8",
                "LC_ALL=", "LANGUAGE=", std::string("DISPLAY=") + std::getenv("DISPLAY")});
    service_test::PrivateBus bus({"--user-home", home_.path()}, env);
    GDBusConnection* client = bus.connect();
    ASSERT_TRUE(client);
    service_test::Reply menu =
        service_test::call(client, "GetMenu", service_test::menuParameters(0, {"/tmp/a"}));
    ASSERT_TRUE(menu.ok()) << menu.message;
    service_test::Menu tree = service_test::menuOf(menu);
    auto copy = std::find_if(tree.entries.begin(), tree.entries.end(),
                             [](auto& e) { return e.title == "Copy Path"; });
    ASSERT_NE(copy, tree.entries.end());

    std::string ready = work_ / (animations ? "service-ready-on" : "service-ready-off");
    auto probe = std::async(std::launch::async, [&] {
      return run({kPython, ATSPI_PROBE, "announced", "30", title, ready});
    });
    ASSERT_TRUE(eventually([&] { return std::ifstream(ready).good(); }));
    service_test::Reply done = service_test::call(
        client, "Activate",
        g_variant_new("(tu@a{sv})", tree.id, copy->id, service_test::emptyContext()));
    ASSERT_TRUE(done.ok()) << done.message;
    ProcessResult heard = probe.get();
    ASSERT_EQ(heard.exitCode, 0) << "never announced: " << heard.out << heard.err;
    std::vector<json> windows = jsonLines(heard.out);
    auto found = std::find_if(windows.begin(), windows.end(),
                              [&](const json& w) { return w["name"] == title; });
    ASSERT_NE(found, windows.end()) << heard.out;
    EXPECT_EQ((*found)["app"], "trovik-desktop");
    EXPECT_EQ((*found)["role"], "notification");
    EXPECT_EQ((*found)["description"], detail);

    // The whole life of the panel: shown at 1, until its window is no longer on screen.
    std::vector<double> alphas;
    EXPECT_TRUE(eventually([&] {
      alphas.clear();
      std::ifstream in(log);
      for (double a; in >> a;) alphas.push_back(a);
      return std::find(alphas.begin(), alphas.end(), 1.0) != alphas.end() &&
             run({"xdotool", "search", "--onlyvisible", "--class", "trovik-desktop"}).out.empty();
    })) << ::testing::PrintToString(alphas);
    long steps =
        std::count_if(alphas.begin(), alphas.end(), [](double a) { return a > 0 && a < 1; });
    if (animations) {
      EXPECT_GT(steps, 0);
    } else {
      EXPECT_EQ(steps, 0);
    }
    g_object_unref(client);
  }
  // trovik-desktop serves the copy until another client takes the CLIPBOARD.
  run({"sh", "-c", "xclip -selection clipboard -i /dev/null >/dev/null 2>&1"});
}

// The settings window's switch is named by its label and labelled by it, and the keyboard alone
// works it: the label's mnemonic turns it on, Escape closes the window.
TEST_F(AccessibilityTest, TheSettingsSwitchIsNamedByItsLabelAndTheKeyboardWorksIt) {
  startAccessibilityBus();
  // GIO's local file system and settings of its own: no daemon of the desktop's is started on
  // the session bus for it, and nothing is written to the machine's settings.
  std::string command = std::string("exec env -u NO_AT_BRIDGE LANG=en_US.UTF-8 LC_ALL= ") +
                        "GIO_USE_VFS=local GSETTINGS_BACKEND=memory " + TROVIK_SETTINGS_BINARY +
                        " --user-home " + home_.path();
  int settings = startInBackground(command);
  ProcessResult seen = run({kPython, ATSPI_PROBE, "widgets", "trovik-settings", "20"});
  ASSERT_EQ(seen.exitCode, 0) << "the window never showed: " << seen.err;
  std::vector<json> objects = jsonLines(seen.out);
  auto toggle = std::find_if(objects.begin(), objects.end(),
                             [](const json& o) { return o["role"] == "toggle button"; });
  ASSERT_NE(toggle, objects.end()) << seen.out;
  const std::string label = "Copy Path uses shell-quoted paths";
  EXPECT_EQ((*toggle)["name"], label);
  EXPECT_EQ((*toggle)["labelled_by"], json::array({label}));
  // Every example is labelled by its style's name (and the settings file's path by its caption).
  int labelled = 0;
  for (const json& o : objects) {
    if (o["role"] == "label" && !o["labelled_by"].empty()) ++labelled;
  }
  EXPECT_GE(labelled, 3) << seen.out;

  // The keyboard alone: focus the window (there is no window manager here); the label's mnemonic
  // (Alt and its first letter) turns the switch on, which writes the settings file; Escape closes.
  std::string window;
  ASSERT_TRUE(eventually([&] {
    window = run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(settings)}).out;
    return !window.empty();
  }));
  window = window.substr(0, window.find('\n'));
  run({"xdotool", "windowfocus", "--sync", window});
  run({"xdotool", "key", "alt+c"});
  const std::string file = home_ / "Library/Application Support/Trovik/settings.plist";
  EXPECT_TRUE(eventually([&] {
    std::ifstream in(file);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes.find("<true/>") != std::string::npos;
  })) << "the mnemonic did not reach the switch";
  run({"xdotool", "key", "Escape"});
  EXPECT_TRUE(eventually([&] { return !alive(settings); })) << "Escape did not close the window";
  if (alive(settings)) ::kill(settings, SIGTERM);
}

// With animations off (GTK's setting), the panel is shown at full opacity at once and leaves
// without a step of its fade: every alpha the backend paints is 0 or 1. With them on, the same
// log has the fade's steps between.
TEST_F(AccessibilityTest, WithAnimationsOffNoAlphaStepIsPainted) {
  for (bool animations : {true, false}) {
    SCOPED_TRACE(animations ? "animations on" : "animations off");
    std::string log = work_ / (animations ? "alpha-on" : "alpha-off");
    std::vector<std::string> env = desktopSettings(
        std::string("gtk-enable-animations=") + (animations ? "true" : "false") + "\n", "");
    env.push_back("TROVIK_WINDOW_ALPHA_LOG=" + log);
    auto running = copyInBackground(env);
    json shown = report(running);
    ASSERT_EQ(shown["huds"].size(), 1u);
    std::ifstream in(log);
    std::vector<double> alphas;
    for (double a; in >> a;) alphas.push_back(a);
    ASSERT_FALSE(alphas.empty()) << "nothing painted";
    EXPECT_TRUE(std::find(alphas.begin(), alphas.end(), 1.0) != alphas.end());
    long steps =
        std::count_if(alphas.begin(), alphas.end(), [](double a) { return a > 0 && a < 1; });
    if (animations) {
      EXPECT_GT(steps, 0);
    } else {
      EXPECT_EQ(steps, 0);
    }
  }
}

// The panel on the screen, found by its frame: the pixels inside it and the bounding box of its
// text (pixels far from the panel's background).
struct PanelShot {
  Screenshot shot;
  int left, top, width, height;
  Rgb background() const { return shot.at(left + width / 2, top + 5 * height / 6 + 1); }
  // The box of the pixels that differ from the background by more than `by` in any channel (what
  // shows of the root through the cut corners aside).
  std::array<int, 4> textBox(int by = 90) const {
    Rgb bg = background();
    int x0 = width, y0 = height, x1 = -1, y1 = -1;
    for (int y = 4; y < height - 4; ++y) {
      for (int x = 4; x < width - 4; ++x) {
        Rgb p = shot.at(left + x, top + y);
        bool root = std::abs(p.r - kRoot.r) < 40 && std::abs(p.g - kRoot.g) < 40 &&
                    std::abs(p.b - kRoot.b) < 40;  // through the rounded corners
        if (!root &&
            (std::abs(p.r - bg.r) > by || std::abs(p.g - bg.g) > by || std::abs(p.b - bg.b) > by)) {
          x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
      }
    }
    return {x0, y0, x1, y1};
  }
};

// Copies with the pointer at (400, 300) under these settings and takes the screen while the panel
// shows; the panel's frame in pixels from the report (in points) and the text scale.
std::optional<PanelShot> shootPanel(AccessibilityTest& test, std::vector<std::string> env,
                                    double textScale, const std::string& name) {
  run({"xdotool", "mousemove", "400", "300"});
  auto running = test.copyInBackground(std::move(env));
  // Centred under the pointer, 24 points below it, 300 x 72 points: all in pixels times the text
  // scale.
  PanelShot panel{{},
                  int(std::lround(400 - 150 * textScale)),
                  int(std::lround(300 + 24 * textScale)),
                  int(std::lround(300 * textScale)),
                  int(std::lround(72 * textScale))};
  std::optional<Screenshot> shown;
  bool showed = eventually([&] {
    shown = takeScreenshot();
    return shown && shown->at(panel.left + 6, panel.top + panel.height / 2) != kRoot &&
           shown->at(panel.left + panel.width - 7, panel.top + panel.height / 2) != kRoot;
  });
  ProcessResult done = running.get();
  EXPECT_EQ(done.exitCode, 0) << done.err;
  if (!showed || !shown) return std::nullopt;
  std::string kept = keepScreenshot(*shown, name);
  std::printf("%s: %s\n", name.c_str(), kept.c_str());
  // Nothing of it outside that frame.
  EXPECT_EQ(shown->at(panel.left - 2, panel.top + panel.height / 2), kRoot) << name;
  EXPECT_EQ(shown->at(panel.left + panel.width + 1, panel.top + panel.height / 2), kRoot) << name;
  EXPECT_EQ(shown->at(panel.left + panel.width / 2, panel.top + panel.height + 1), kRoot) << name;
  panel.shot = std::move(*shown);
  return panel;
}

// At a text scale of 1.5 (GDK_DPI_SCALE, as for GTK's own text) the panel is half as large again,
// beside the pointer by the same rules, and its text grows with it, unclipped: its box is 1.5
// times the box at the designed size, and still within the panel's margins.
TEST_F(AccessibilityTest, AtTextScaleOneAndAHalfThePanelAndItsTextGrowTogether) {
  auto designed = shootPanel(*this, {}, 1, "text-scale-1");
  auto larger = shootPanel(*this, {"GDK_DPI_SCALE=1.5"}, 1.5, "text-scale-1.5");
  ASSERT_TRUE(designed) << "the panel never showed at its designed size";
  ASSERT_TRUE(larger) << "the panel never showed half as large again";
  std::array<int, 4> small = designed->textBox(), big = larger->textBox();
  ASSERT_GE(small[2], small[0]) << "no text on the panel";
  double widthRatio = double(big[2] - big[0]) / (small[2] - small[0]);
  double heightRatio = double(big[3] - big[1]) / (small[3] - small[1]);
  EXPECT_NEAR(widthRatio, 1.5, 0.08);
  EXPECT_NEAR(heightRatio, 1.5, 0.1);
  // Within the 16-point inset on the leading side, and short of the trailing edge.
  EXPECT_GE(big[0], int(16 * 1.5) - 2);
  EXPECT_LT(big[2], larger->width - 4);
}

// The panel follows the desktop's colour scheme and contrast: dark by a dark GTK theme, light by
// GNOME's light preference, and with high contrast opaque with an edge in the text's colour.
TEST_F(AccessibilityTest, ThePanelFollowsTheColourSchemeAndContrast) {
  struct Case {
    const char* name;
    std::string gtk, gnome;
    bool dark, highContrast;
  };
  const std::vector<Case> cases = {
      {"dark", "gtk-application-prefer-dark-theme=true\n", "", true, false},
      {"light", "", "color-scheme='prefer-light'\n", false, false},
      {"high-contrast", "gtk-theme-name=HighContrast\n", "", false, true},
      {"high-contrast-inverse", "gtk-theme-name=HighContrastInverse\n", "", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto panel =
        shootPanel(*this, desktopSettings(c.gtk, c.gnome), 1, std::string("panel-") + c.name);
    ASSERT_TRUE(panel) << "the panel never showed";
    Rgb bg = panel->background();
    int luminance = (bg.r + bg.g + bg.b) / 3;
    if (c.dark) {
      EXPECT_LT(luminance, 60) << bg.r << "," << bg.g << "," << bg.b;
    } else {
      EXPECT_GT(luminance, 200) << bg.r << "," << bg.g << "," << bg.b;
    }
    // High contrast: no translucency (the root's blue does not tint the material), and an edge
    // of the text's colour along the sides.
    Rgb edge = panel->shot.at(panel->left, panel->top + panel->height / 2);
    Rgb textColour = c.dark ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
    if (c.highContrast) {
      EXPECT_EQ(bg, (c.dark ? Rgb{0, 0, 0} : Rgb{255, 255, 255}));
      EXPECT_EQ(edge, textColour);
    } else {
      EXPECT_NE(edge, textColour);
    }
    // The text is there, in a colour far from the background's.
    std::array<int, 4> box = panel->textBox();
    EXPECT_GT(box[2] - box[0], 60) << "no text";
  }
}

}  // namespace
