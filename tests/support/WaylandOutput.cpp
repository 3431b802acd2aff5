#include "tests/support/WaylandOutput.h"

#include <cstdlib>

#include "tests/support/TestSupport.h"

namespace testing_support {

std::vector<std::string> onOutput(std::vector<std::string> argv) {
  const char* output = std::getenv("TROVIK_OUTPUT_DISPLAY");
  argv.insert(argv.begin(), {"env", std::string("DISPLAY=") + (output ? output : "")});
  return argv;
}

void keysOnOutput(std::vector<std::string> names) {
  names.insert(names.begin(), {"xdotool", "key", "--delay", "80"});
  run(onOutput(names));
}

std::optional<Screenshot> screenOfOutput() {
  return parseXwd(run(onOutput({"xwd", "-root", "-silent"})).out);
}

std::string wlPaste(const std::string& type) {
  return run({"wl-paste", "--no-newline", "--type", type}).out;
}

bool sameShot(const std::optional<Screenshot>& a, const std::optional<Screenshot>& b) {
  if (!a || !b || a->width != b->width || a->height != b->height) return false;
  for (int y = 0; y < a->height; y += 4)
    for (int x = 0; x < a->width; x += 4) {
      Rgb p = a->at(x, y), q = b->at(x, y);
      if (p.r != q.r || p.g != q.g || p.b != q.b) return false;
    }
  return true;
}

bool selectionBlue(Rgb p) {
  return p.r < 90 && p.g > 100 && p.g < 170 && p.b > 190;
}

}  // namespace testing_support
