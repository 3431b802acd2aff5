// A format string and its arguments: the format runs up to the first NUL byte; after it, each
// argument is a tag byte (even: an integer of the next 8 bytes; odd: a string up to the next NUL).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/foundation/NSLocale.h"
#include "platform/foundation/NSString.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t nul = input.find('\0');
  std::string_view format = input.substr(0, nul);
  std::vector<FormatArgument> arguments;
  std::size_t at = nul == std::string_view::npos ? size : nul + 1;
  while (at < size && arguments.size() < 16) {
    uint8_t tag = data[at++];
    if (tag % 2 == 0) {
      int64_t value = 0;
      std::size_t n = std::min<std::size_t>(8, size - at);
      std::memcpy(&value, data + at, n);
      at += n;
      arguments.emplace_back(value);
    } else {
      std::size_t end = input.find('\0', at);
      if (end == std::string_view::npos) end = size;
      arguments.emplace_back(std::string(input.substr(at, end - at)));
      at = end + 1;
    }
  }
  static const NSLocale german("de_DE");
  std::string plain = NSString::stringWithFormat(format, arguments);
  std::string localized = NSString::stringWithFormat(format, arguments, &german);
  // Without a percent sign there is nothing to fill: the text comes back as it went in.
  if (format.find('%') == std::string_view::npos && (plain != format || localized != format)) {
    std::abort();
  }
  return 0;
}
