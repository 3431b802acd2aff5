/*
 * Drives and photographs weston's output by running command-line tools. The xdotool and xwd
 * commands pass through onOutput, which aims them at the X display weston draws on, while wl-paste
 * runs in the test's own environment. A screenshot travels as xwd's standard output into parseXwd,
 * and sameShot compares two of them.
 */
#include "tests/support/WaylandOutput.h"

#include <cstdlib>
#include <sstream>
#include <utility>

#include "tests/support/TestSupport.h"

namespace testing_support {

std::vector<std::string> onOutput(std::vector<std::string> argv) {
  const char* output = std::getenv("TROVIK_OUTPUT_DISPLAY");
  // `env` sets DISPLAY for this one command, so the test process keeps its own; without the
  // variable, DISPLAY is empty.
  argv.insert(argv.begin(), {"env", std::string("DISPLAY=") + (output ? output : "")});
  return argv;
}

void pointerOnOutput(int x, int y, std::optional<int> button) {
  // The output fills the X display (scripts/with-wayland.sh).
  static const std::pair<int, int> size = [] {
    std::pair<int, int> wh{1280, 800};
    // Asked once per process; an empty answer leaves 1280 x 800 in place.
    std::istringstream(run(onOutput({"xdotool", "getdisplaygeometry"})).out) >> wh.first >>
        wh.second;
    return wh;
  }();
  std::vector<std::string> argv = {"xdotool",
                                   "mousemove",
                                   "0",
                                   "0",
                                   "mousemove",
                                   std::to_string(size.first - 1),
                                   std::to_string(size.second - 1),
                                   "mousemove",
                                   std::to_string(x),
                                   std::to_string(y)};
  if (button) argv.insert(argv.end(), {"click", std::to_string(*button)});
  run(onOutput(std::move(argv)));
}

void keysOnOutput(std::vector<std::string> names) {
  names.insert(names.begin(), {"xdotool", "key", "--delay", "80"});
  run(onOutput(names));
}

std::optional<Screenshot> screenOfOutput() {
  return parseXwd(run(onOutput({"xwd", "-root", "-silent"})).out);
}

std::string wlPaste(const std::string& type) {
  // Bounded: where the compositor refused the selection's owner, wl-paste waits for data that
  // never comes (until something else is copied).
  return run({"timeout", "5", "wl-paste", "--no-newline", "--type", type}).out;
}

bool sameShot(const std::optional<Screenshot>& a, const std::optional<Screenshot>& b) {
  // A missing screenshot equals nothing, not even another missing one.
  if (!a || !b || a->width != b->width || a->height != b->height) return false;
  for (int y = 0; y < a->height; y += 4)
    for (int x = 0; x < a->width; x += 4) {
      Rgb p = a->at(x, y), q = b->at(x, y);
      if (p.r != q.r || p.g != q.g || p.b != q.b) return false;
    }
  return true;
}

bool selectionBlue(Rgb p) {
  // (50, 130, 220) passes; white already fails on its red.
  return p.r < 90 && p.g > 100 && p.g < 170 && p.b > 190;
}

}  // namespace testing_support
