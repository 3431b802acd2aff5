/*
 * Runs xwd, decodes its dump into rows of 8-bit RGB pixels, and can write such a picture out as a
 * PPM file. Failure is reported by value: an empty optional from capture or parsing, an empty path
 * from saving.
 */
#include "tests/support/Screenshot.h"

#include <unistd.h>

#include <bit>
#include <cstdlib>

#include "tests/support/TestSupport.h"

namespace testing_support {

namespace {

std::uint32_t bigEndian(const std::string& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value = value << 8 | static_cast<unsigned char>(bytes[offset + i]);
  return value;
}

// Scales the masked bits to 0..255 whatever the mask's width. With mask 0xF800 and pixel 0x8000,
// the shift is 11, value 16 and top 31, giving 16 * 255 / 31 = 131. A zero mask returns early,
// since top would be a zero divisor.
int channel(std::uint32_t pixel, std::uint32_t mask) {
  if (!mask) return 0;
  std::uint32_t value = (pixel & mask) >> std::countr_zero(mask);
  std::uint32_t top = mask >> std::countr_zero(mask);
  return static_cast<int>(value * 255 / top);
}

}  // namespace

std::optional<Screenshot> parseXwd(const std::string& bytes) {
  // The 25 header words of 4 bytes read below need these 100 bytes.
  if (bytes.size() < 100) return std::nullopt;
  std::uint32_t header[25];
  for (std::size_t i = 0; i < 25; ++i) header[i] = bigEndian(bytes, i * 4);
  const std::uint32_t headerSize = header[0], format = header[2], width = header[4],
                      height = header[5], byteOrder = header[7], bitsPerPixel = header[11],
                      bytesPerLine = header[12], redMask = header[14], greenMask = header[15],
                      blueMask = header[16], colours = header[19];
  const std::size_t bytesPerPixel = bitsPerPixel / 8;
  // Pixels follow the header, whose stated size may exceed 100 bytes, and the colour map at 12
  // bytes an entry.
  const std::size_t start = headerSize + static_cast<std::size_t>(colours) * 12;
  if (format != 2 || (bytesPerPixel != 3 && bytesPerPixel != 4) ||
      bytes.size() < start + static_cast<std::size_t>(bytesPerLine) * height) {
    return std::nullopt;
  }
  Screenshot shot;
  shot.width = static_cast<int>(width);
  shot.height = static_cast<int>(height);
  shot.pixels.reserve(static_cast<std::size_t>(width) * height);
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      // Rows advance by bytesPerLine, not width * bytesPerPixel, because a row may end in padding.
      const char* p = bytes.data() + start + y * bytesPerLine + x * bytesPerPixel;
      std::uint32_t pixel = 0;
      for (std::size_t i = 0; i < bytesPerPixel; ++i) {
        // With 4 bytes a pixel and a nonzero byteOrder, byte 0 gets shift 3 and lands in bits 24
        // to 31.
        std::size_t shift =
            byteOrder == 0 ? i : bytesPerPixel - 1 - i;  // 0: least significant first
        pixel |= static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])) << (8 * shift);
      }
      shot.pixels.push_back(
          {channel(pixel, redMask), channel(pixel, greenMask), channel(pixel, blueMask)});
    }
  }
  return shot;
}

std::optional<Screenshot> takeScreenshot() {
  ProcessResult dump = run({"xwd", "-root", "-silent"});
  if (dump.exitCode != 0) return std::nullopt;
  return parseXwd(dump.out);
}

std::string keepScreenshot(const Screenshot& shot, const std::string& what) {
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/trovik-" + what + "-XXXXXX.ppm";
  // The 4 is the length of ".ppm", kept after the X's; mkstemps writes the chosen name into path
  // itself.
  int fd = mkstemps(path.data(), 4);
  if (fd < 0) return "";
  std::string bytes =
      "P6\n" + std::to_string(shot.width) + " " + std::to_string(shot.height) + "\n255\n";
  bytes.reserve(bytes.size() + shot.pixels.size() * 3);
  for (const Rgb& p : shot.pixels) {
    bytes.push_back(static_cast<char>(p.r));
    bytes.push_back(static_cast<char>(p.g));
    bytes.push_back(static_cast<char>(p.b));
  }
  // A partial write counts as failure, so a returned path names a complete picture.
  bool whole = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(fd);
  return whole ? path : "";
}

}  // namespace testing_support
