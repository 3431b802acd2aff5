// Bytes as a .strings table: a table or none, never a crash.
#include <cstdint>
#include <string_view>

#include "platform/foundation/StringsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto table = parseStringsFile(std::string_view(reinterpret_cast<const char*>(data), size));
  if (table) {
    for (const auto& [key, value] : *table) (void)key.size(), (void)value.size();
  }
  return 0;
}
