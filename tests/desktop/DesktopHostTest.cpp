// End to end on a real X11 display: `trovik-host --desktop` copies onto the CLIPBOARD, which xclip
// reads after the host has returned, and shows its panel as a real window, which a screenshot of
// the root window shows beside the pointer. Run under scripts/with-desktop.sh (a private Xvfb with
// no compositor).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/support/Screenshot.h"
#include "tests/support/TestSupport.h"

using namespace testing_support;
using nlohmann::json;

namespace {

// The root window's colour during the panel's test (xsetroot), so that what shows through the
// panel's cut corners can be told from the panel's own dark pixels.
constexpr Rgb kRoot{51, 102, 204};

std::string clipboard(const std::string& target = "UTF8_STRING") {
  ProcessResult read = run({"xclip", "-o", "-selection", "clipboard", "-t", target});
  EXPECT_EQ(read.exitCode, 0) << read.err;
  return read.out;
}

int displayHeight() {
  ProcessResult geometry = run({"xdotool", "getdisplaygeometry"});
  return std::stoi(geometry.out.substr(geometry.out.find(' ') + 1));
}

// Keepers serving this display's CLIPBOARD (others may run for other displays).
std::string keeperCount() {
  return run({"sh", "-c",
              "for p in $(pgrep -x trovik-clipboar); do"
              "  tr '\\0' '\\n' </proc/$p/environ | grep -qxF \"DISPLAY=$DISPLAY\" && echo $p;"
              " done | wc -l"})
      .out;
}

class DesktopHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(std::getenv("DISPLAY") == nullptr || !*std::getenv("DISPLAY"))
        << "these tests need a display: run them under scripts/with-desktop.sh";
  }
  void TearDown() override {
    for (const std::string& key : held_) run({"xdotool", "keyup", key});
  }
  // trovik-host on the desktop, in the background; the test looks at the screen meanwhile.
  std::future<ProcessResult> hostInBackground(std::vector<std::string> args,
                                              std::vector<std::string> env = {}) {
    args.insert(args.begin(),
                {TROVIK_HOST_BINARY, "--desktop", "--json", "--user-home", home_.path()});
    env.insert(env.end(), {"LANG=en_US.UTF-8", "LC_ALL=", "LANGUAGE="});
    return std::async(std::launch::async, [args, env] { return run(args, "", env); });
  }
  json host(std::vector<std::string> args) {
    ProcessResult r = hostInBackground(std::move(args)).get();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r.exitCode == 0 ? json::parse(r.out) : json();
  }
  void holdKey(const std::string& key) {
    held_.push_back(key);
    run({"xdotool", "keydown", key});
  }
  void releaseKeys() {
    for (const std::string& key : held_) run({"xdotool", "keyup", key});
    held_.clear();
  }
  TempDir home_, files_;
  std::vector<std::string> held_;
};

TEST_F(DesktopHostTest, TheCopyStaysOnTheClipboardAsTextEveryProgramPastes) {
  const std::string odd = "/tmp/x/\xff\xfe name", quoted = "/tmp/it's \"q\" $HOME",
                    broken = "/tmp/line\nbreak", fffd = "\xEF\xBF\xBD";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string text;
    std::vector<std::string> shellWords;  // what a shell reads back from the text, if asked
    std::string latin1;                   // the STRING target's bytes, if asked
  };
  const Case cases[] = {
      {"bytes that are not UTF-8 show U+FFFD; quotes and a newline stay",
       {"--select", odd, "--select", quoted, "--select", broken, "action", "copyPlain:"},
       "/tmp/x/" + fffd + fffd + " name\n" + quoted + "\n" + broken,
       {},
       ""},
      {"the same, shell-quoted: the shells read back the exact bytes",
       {"--select", odd, "--select", quoted, "--select", broken, "action", "copyShell:"},
       "'/tmp/x/'\"$(printf '\\377\\376')\"' name' '/tmp/it'\\''s \"q\" $HOME' '/tmp/line\nbreak'",
       {odd, quoted, broken},
       ""},
      {"names", {"--select", odd, "action", "copyNames:"}, fffd + fffd + " name", {}, ""},
      {"Latin-1 text as STRING",
       {"--select", "/tmp/Caf\xC3\xA9", "action", "copyNames:"},
       "Caf\xC3\xA9",
       {},
       "Caf\xE9"},
  };
  for (const Case& c : cases) {
    std::string out = files_ / "pasteboard";
    std::vector<std::string> args = {"--pasteboard-out", out};
    args.insert(args.end(), c.args.begin(), c.args.end());
    json report = host(args);
    EXPECT_EQ(readFile(out), c.text) << c.what;
    // The host has returned; its keeper serves the text under the names GTK's own text has.
    EXPECT_EQ(clipboard(), c.text) << c.what;
    EXPECT_EQ(clipboard("text/plain;charset=utf-8"), c.text) << c.what;
    ProcessResult gtk = run({GTK_PROBE, "text"});
    EXPECT_EQ(gtk.exitCode, 0) << c.what << ": " << gtk.err;
    EXPECT_EQ(gtk.out, c.text) << c.what;
    std::string targets = clipboard("TARGETS");
    for (const char* target : {"UTF8_STRING", "text/plain;charset=utf-8", "STRING", "TEXT"}) {
      EXPECT_NE(targets.find(target + std::string("\n")), std::string::npos) << targets;
    }
    if (!c.latin1.empty()) {
      EXPECT_EQ(clipboard("STRING"), c.latin1) << c.what;
    }
    if (!c.shellWords.empty()) {
      std::string expected;
      for (const std::string& word : c.shellWords) expected += word + '\0';
      for (const char* shell : {"dash", "bash", "zsh"}) {
        ProcessResult words = run({shell, "-c", "printf '%s\\0' " + clipboard()});
        EXPECT_EQ(words.exitCode, 0) << shell << ": " << words.err;
        EXPECT_TRUE(words.out == expected) << shell << ": " << words.out;
      }
    }
    // The keeper of the copy before went once this one took the CLIPBOARD.
    EXPECT_TRUE(eventually([] { return keeperCount() == "1\n"; })) << keeperCount();
  }
  // Another program takes the CLIPBOARD: the keeper leaves.
  // (xclip serves from the background; its output goes nowhere so that nothing waits for it.)
  run({"sh", "-c", "printf theirs | xclip -i -selection clipboard >/dev/null 2>&1"});
  EXPECT_TRUE(eventually([] { return keeperCount() == "0\n"; })) << keeperCount();
  EXPECT_EQ(clipboard(), "theirs");
}

TEST_F(DesktopHostTest, TheKeeperHoldsNoneOfItsCallersFilesNorItsFolder) {
  // The caller's shell leaves a file and a pipe open (no close-on-exec) and works in a folder of
  // its own, as a terminal's shell does; it names the pipe on standard error.
  writeFile(files_ / "held", "x");
  std::string script =
      "cd \"$1\" && exec 7<held 9<&0 && readlink /proc/$$/fd/9 >&2 && "
      "exec \"$2\" --desktop --user-home \"$3\" --select /tmp/a action copyPaths:";
  ProcessResult r =
      run({"sh", "-c", script, "sh", files_.path(), TROVIK_HOST_BINARY, home_.path()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string pipe = r.err.substr(0, r.err.find('\n'));
  ASSERT_EQ(pipe.rfind("pipe:", 0), 0u) << r.err;
  std::string pid;
  ASSERT_TRUE(eventually([&] {
    pid = run({"sh", "-c",
               "for p in $(pgrep -x trovik-clipboar); do"
               "  tr '\\0' '\\n' </proc/$p/environ | grep -qxF \"DISPLAY=$DISPLAY\" && echo $p;"
               " done | head -n 1"})
              .out;
    return !pid.empty();
  }));
  pid.pop_back();
  std::string links =
      run({"sh", "-c", "for f in /proc/$1/fd/*; do readlink \"$f\"; done", "sh", pid}).out;
  EXPECT_EQ(links.find(files_.path()), std::string::npos) << links;
  EXPECT_EQ(links.find(pipe), std::string::npos) << links;
  EXPECT_EQ(run({"readlink", "/proc/" + pid + "/cwd"}).out, "/\n");
  EXPECT_EQ(clipboard(), "/tmp/a");
}

TEST_F(DesktopHostTest, AMillionPathsReachTheClipboard) {
  std::string list, expected;
  for (int i = 0; i < 1000000; ++i) {
    char path[64];
    int n = std::snprintf(path, sizeof path, "/srv/archive/%03d/file-%07d.dat", i % 1000, i);
    list.append(path, static_cast<std::size_t>(n)).push_back('\0');
    expected.append(path, static_cast<std::size_t>(n)).push_back('\n');
  }
  expected.pop_back();
  writeFile(files_ / "list", list);
  host({"--select-from", files_ / "list", "action", "copyPlain:"});
  std::string seen = clipboard();
  EXPECT_EQ(seen.size(), expected.size());
  EXPECT_TRUE(seen == expected);
}

TEST_F(DesktopHostTest, ThePanelShowsBesideThePointerInItsShapeThenGoes) {
  ASSERT_EQ(run({"xsetroot", "-solid", "#3366cc"}).exitCode, 0);
  const int pointerX = 400, pointerY = 300;
  run({"xdotool", "mousemove", std::to_string(pointerX), std::to_string(pointerY)});
  auto running = hostInBackground({"--select", "/tmp/a", "action", "copyPaths:"});
  // Where the placement puts a 300-point panel for a pointer well inside the screen: centred
  // under it, 24 points below (in X11's coordinates, y down). Its height is in the report; the
  // one line of detail gives 72.
  const int left = pointerX - 150, top = pointerY + 24, width = 300, height = 72;
  auto inside = [&](const Screenshot& s) { return s.at(left + 40, top + height / 2); };
  std::optional<Screenshot> shown;
  ASSERT_TRUE(eventually([&] {
    shown = takeScreenshot();
    return shown && inside(*shown) != kRoot;
  })) << "the panel never showed";
  // Inside its frame it paints; around it, and at its cut corners (no compositor runs here, so the
  // window takes the shape of its rounded corners), the root shows through.
  for (auto [x, y] : {std::pair{left + 4, top + height / 2},
                      {left + width - 5, top + height / 2},
                      {left + width / 2, top + 3},
                      {left + width / 2, top + height - 4}}) {
    EXPECT_NE(shown->at(x, y), kRoot) << x << "," << y;
  }
  for (auto [x, y] : {std::pair{left - 2, top + height / 2},
                      {left + width + 1, top + height / 2},
                      {left + width / 2, top - 2},
                      {left + width / 2, top + height + 1},
                      {left, top},
                      {left + width - 1, top},
                      {left, top + height - 1},
                      {left + width - 1, top + height - 1}}) {
    EXPECT_EQ(shown->at(x, y), kRoot) << x << "," << y;
  }

  ProcessResult done = running.get();  // returns once the panel has faded and gone
  ASSERT_EQ(done.exitCode, 0) << done.err;
  json frame = json::parse(done.out)["huds"][0]["frame"];
  EXPECT_EQ(frame, json::array({left, displayHeight() - top - height, width, height}));
  std::optional<Screenshot> after = takeScreenshot();
  ASSERT_TRUE(after);
  EXPECT_EQ(inside(*after), kRoot);
}

// The same placement at a monitor scale of 2: everything in points (the pointer too, which X11
// gives in device pixels), so the panel is beside the pointer at twice the size in pixels, and
// drawn with two pixels per point. A panel drawn at one pixel per point and stretched has its
// sharp edges only between pixel pairs (nearest) or no sharp edges at all (smoothed); this one has
// them at every column.
TEST_F(DesktopHostTest, AtScaleTwoThePanelIsBesideThePointerAndDrawnAtTwice) {
  ASSERT_EQ(run({"xsetroot", "-solid", "#3366cc"}).exitCode, 0);
  const int pointerX = 800, pointerY = 300;  // device pixels: (400, 150) in points
  run({"xdotool", "mousemove", std::to_string(pointerX), std::to_string(pointerY)});
  auto running = hostInBackground({"--select", "/tmp/a", "action", "copyPaths:"}, {"GDK_SCALE=2"});
  // In points: 300 x 72, centred under the pointer, 24 below; in pixels all twice that.
  const int left = 2 * (400 - 150), top = 2 * (150 + 24), width = 600, height = 144;
  std::optional<Screenshot> shown;
  ASSERT_TRUE(eventually([&] {
    shown = takeScreenshot();
    return shown && shown->at(left + 80, top + height / 2) != kRoot &&
           shown->at(left + width - 20, top + height / 2) != kRoot;
  })) << "the panel never showed";
  for (auto [x, y] : {std::pair{left + 8, top + height / 2},
                      {left + width - 9, top + height / 2},
                      {left + width / 2, top + 6},
                      {left + width / 2, top + height - 7}}) {
    EXPECT_NE(shown->at(x, y), kRoot) << x << "," << y;
  }
  for (auto [x, y] : {std::pair{left - 2, top + height / 2},
                      {left + width + 1, top + height / 2},
                      {left + width / 2, top - 2},
                      {left + width / 2, top + height + 1}}) {
    EXPECT_EQ(shown->at(x, y), kRoot) << x << "," << y;
  }
  // Sharp steps (light text on the dark panel) between neighbouring pixels, counted by the parity
  // of the left one's column.
  int steps[2] = {0, 0};
  for (int y = top + 20; y < top + height - 20; ++y) {
    for (int x = left + 100; x < left + width - 40; ++x) {
      if (std::abs(shown->at(x, y).g - shown->at(x + 1, y).g) > 120) ++steps[(x - left) % 2];
    }
  }
  EXPECT_GT(steps[0], 10) << steps[1];
  EXPECT_GT(steps[1], 10) << steps[0];
  ProcessResult done = running.get();
  ASSERT_EQ(done.exitCode, 0) << done.err;
  // The report's frame is in points.
  json frame = json::parse(done.out)["huds"][0]["frame"];
  EXPECT_EQ(frame, json::array({400 - 150, displayHeight() / 2 - 150 - 24 - 72, 300, 72}));
}

// A program started in the background, its output going nowhere; its process id.
std::string startInBackground(const std::string& command) {
  ProcessResult started = run({"sh", "-c", command + " </dev/null >/dev/null 2>&1 & echo $!"});
  return started.out.substr(0, started.out.find('\n'));
}

// Points of the screen as the server shows it, composited (gtk_probe pixels: one GetImage of the
// root; `xwd -root` would paste in the unblended pixels of a window with an alpha channel).
std::vector<Rgb> screenPixels(const std::vector<std::pair<int, int>>& points) {
  std::vector<std::string> args = {GTK_PROBE, "pixels"};
  for (auto [x, y] : points) args.push_back(std::to_string(x) + "," + std::to_string(y));
  ProcessResult read = run(args);
  std::vector<Rgb> pixels;
  std::istringstream in(read.out);
  for (Rgb p{}; in >> p.r >> p.g >> p.b;) pixels.push_back(p);
  if (read.exitCode != 0 || pixels.size() != points.size()) return {};
  return pixels;
}

// Under compositors that draw shadows (xcompmgr -c, picom --shadow), the panel is a notification
// that keeps its shape, and its cut corners show exactly what lies below: no square of shadow
// through them, nor around the panel (picom leaves a window marked _COMPTON_SHADOW = 0 without
// one; xcompmgr a window with an alpha channel, but only one it saw mapped before it was moved).
// Once the panel has faded and gone, nothing of it is left on screen.
TEST_F(DesktopHostTest, UnderAShadowingCompositorTheCornersShowWhatLiesBelow) {
  ASSERT_EQ(run({"xsetroot", "-solid", "#3366cc"}).exitCode, 0);
  // What lies below: a window of the root's colour, which compositors draw as they draw any.
  std::string below =
      startInBackground("exec xlogo -bg '#3366cc' -fg '#3366cc' -geometry 1280x800+0+0");
  ASSERT_TRUE(eventually([] {
    return !run({"xdotool", "search", "--onlyvisible", "--class", "xlogo"}).out.empty();
  }));
  const int pointerX = 400, pointerY = 300;
  const int left = pointerX - 150, top = pointerY + 24, width = 300, height = 72;
  const int right = left + width - 1, bottom = top + height - 1;
  // Painted by the panel: along its middle, away from the text.
  const std::vector<std::pair<int, int>> inside = {
      {left + 4, top + height / 2}, {right - 4, top + height / 2}, {left + width / 2, top + 3}};
  // What lies below: the corner pixels and one within each rounded corner (radius 14), and just
  // outside the frame, where a shadow would fall.
  const std::vector<std::pair<int, int>> around = {{left, top},
                                                   {right, top},
                                                   {left, bottom},
                                                   {right, bottom},
                                                   {left + 2, top + 2},
                                                   {right - 2, top + 2},
                                                   {left + 2, bottom - 2},
                                                   {right - 2, bottom - 2},
                                                   {left - 3, top + 36},
                                                   {right + 3, top + 36},
                                                   {left + 150, top - 3},
                                                   {left + 150, bottom + 3},
                                                   {left + 150, bottom + 12}};
  std::vector<std::pair<int, int>> points = inside;
  points.insert(points.end(), around.begin(), around.end());
  std::vector<std::pair<int, int>> panelArea;
  for (int x = left; x <= right; x += 10) {
    for (int y = top; y <= bottom; y += 6) panelArea.emplace_back(x, y);
  }

  for (const char* compositor :
       {"exec xcompmgr -c", "exec picom --shadow --backend xrender --config /dev/null"}) {
    std::string pid = startInBackground(compositor);
    ASSERT_TRUE(eventually([] {
      return run({GTK_PROBE, "composited"}).exitCode == 0;
    })) << compositor
        << ": no compositor";
    run({"xdotool", "mousemove", std::to_string(pointerX), std::to_string(pointerY)});
    auto running = hostInBackground({"--select", "/tmp/a", "action", "copyPaths:"});
    std::string window;
    ASSERT_TRUE(eventually([&] {
      window = run({"xdotool", "search", "--onlyvisible", "--class", "trovik"}).out;
      return !window.empty();
    })) << compositor
        << ": the panel never showed";
    window = window.substr(0, window.find('\n'));
    EXPECT_NE(run({"xprop", "-id", window, "_NET_WM_WINDOW_TYPE"})
                  .out.find("_NET_WM_WINDOW_TYPE_NOTIFICATION"),
              std::string::npos)
        << compositor;
    // Shaped once its first paint is on the window (xwininfo says "No window shape defined"
    // of a window without one); fully faded in once its middle is dark.
    std::vector<Rgb> shown;
    bool shaped = false;
    eventually([&] {
      shaped =
          shaped || run({"xwininfo", "-id", window, "-shape"}).out.find("Window shape extents") !=
                        std::string::npos;
      shown = screenPixels(points);
      bool dark = !shown.empty() && std::all_of(shown.begin(), shown.begin() + inside.size(),
                                                [](Rgb p) { return p.r < 60; });
      return (shaped && dark) ||
             running.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    EXPECT_TRUE(shaped) << compositor;
    ASSERT_EQ(shown.size(), points.size()) << compositor << ": no screenshot";
    for (std::size_t i = 0; i < points.size(); ++i) {
      auto [x, y] = points[i];
      if (i < inside.size()) {
        EXPECT_LT(shown[i].r, 60) << compositor << ": the panel at " << x << "," << y;
      } else {
        EXPECT_EQ(shown[i], kRoot) << compositor << ": at " << x << "," << y << ", " << shown[i].r
                                   << " " << shown[i].g << " " << shown[i].b;
      }
    }
    EXPECT_EQ(running.get().exitCode, 0) << compositor;
    EXPECT_TRUE(eventually([&] {
      std::vector<Rgb> after = screenPixels(panelArea);
      return !after.empty() &&
             std::all_of(after.begin(), after.end(), [](Rgb p) { return p == kRoot; });
    })) << compositor
        << ": something of the panel stayed";
    run({"kill", pid});
    EXPECT_TRUE(eventually([] {
      return run({GTK_PROBE, "composited"}).exitCode != 0;
    })) << compositor
        << " did not stop";
  }
  run({"kill", below});
}

TEST_F(DesktopHostTest, ThePanelTakesNeitherTheFocusNorTheClicks) {
  // xev's window lies below the panel, has the focus and prints every click it gets.
  auto below = std::async(std::launch::async, [] {
    return run({"xev", "-geometry", "600x400+50+50", "-event", "button"});
  });
  std::string window;
  ASSERT_TRUE(eventually([&] {
    window = run({"xdotool", "search", "--onlyvisible", "--name", "^Event Tester$"}).out;
    return !window.empty();
  }));
  window = window.substr(0, window.find('\n'));
  run({"xdotool", "windowfocus", "--sync", window});
  std::string focus = run({"xdotool", "getwindowfocus"}).out;
  run({"xdotool", "mousemove", "350", "200"});

  auto running = hostInBackground({"--select", "/tmp/a", "action", "copyPaths:"});
  const int panelX = 350, panelY = 200 + 24 + 36;  // the middle of the panel
  ASSERT_TRUE(eventually([&] {
    auto shot = takeScreenshot();
    // xev's window is white; the panel is dark.
    return shot && shot->at(panelX, panelY).r < 100;
  })) << "the panel never showed";
  EXPECT_EQ(run({"xdotool", "getwindowfocus"}).out, focus);
  run({"xdotool", "mousemove", std::to_string(panelX), std::to_string(panelY), "click", "1"});
  EXPECT_EQ(running.get().exitCode, 0);
  EXPECT_EQ(run({"xdotool", "getwindowfocus"}).out, focus);
  run({"xdotool", "windowkill", window});
  std::string events = below.get().out;
  EXPECT_NE(events.find("ButtonPress event"), std::string::npos) << events;
  EXPECT_NE(events.find("root:(" + std::to_string(panelX) + "," + std::to_string(panelY) + ")"),
            std::string::npos)
      << events;
}

TEST_F(DesktopHostTest, KeysHeldAtAToolbarClickChooseTheStyle) {
  struct Case {
    const char* key;
    std::string text;
  };
  const Case cases[] = {
      {nullptr, "/tmp/a b"},
      {"shift", "a b"},
      {"alt", "'/tmp/a b'"},
  };
  for (const Case& c : cases) {
    if (c.key) holdKey(c.key);
    host({"--select", "/tmp/a b", "menu", "toolbar"});
    releaseKeys();
    EXPECT_EQ(clipboard(), c.text) << (c.key ? c.key : "no key");
  }
}

TEST_F(DesktopHostTest, AUrlNoApplicationHandlesIsNotedAndTheRunGoesOn) {
  json report = host({"--automation", "deny", "action", "copyPaths:"});
  ASSERT_EQ(report["openedURLs"].size(), 1u);
  EXPECT_EQ(report["huds"].size(), 1u);
}

}  // namespace
