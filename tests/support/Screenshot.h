// The whole X11 screen as the server shows it, read from `xwd -root` (the X Window Dump format:
// a big-endian header, a colour map, then the pixels).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

struct Screenshot {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;  // row by row, from the top left
  Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Parses an X Window Dump of a TrueColor screen; nothing when it is not one.
std::optional<Screenshot> parseXwd(const std::string& bytes);
// `xwd -root -silent` on the display in DISPLAY.
std::optional<Screenshot> takeScreenshot();
// Keeps a screenshot for whoever reads a failed test's output: a binary PPM in the temporary
// folder, whose path it returns (empty when it could not be written).
std::string keepScreenshot(const Screenshot& shot, const std::string& what);

}  // namespace testing_support
