// Bytes as the settings file's contents, parsed from memory as a query parses them, with the
// same bounds (what a binary file may build follows its size): the parse either gives a value or
// throws NSError, and never crashes, hangs or exhausts memory, whatever the nesting, the size or
// the sharing of objects. scripts/fuzz.sh runs it with a timeout of a second, far above what any
// input of its length may take, so that a slow input is reported.
#include <cstdint>
#include <string>

#include "platform/foundation/Foundation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  NSData bytes{std::string(reinterpret_cast<const char*>(data), size)};
  try {
    PlistValue root = NSPropertyListSerialization::propertyListWithData(bytes, 0, nullptr);
    if (const NSDictionary* settings = root.dictionaryValue()) {
      auto entry = settings->find("defaultCopyIsShell");
      if (entry != settings->end()) (void)entry->second.boolValue();
    }
  } catch (const NSError&) {
  }
  return 0;
}
