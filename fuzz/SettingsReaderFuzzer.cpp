// Bytes as the settings file's contents, parsed from memory as a query parses them: the parse
// either gives a value or throws NSError, and never crashes, hangs or exhausts memory, whatever
// the nesting or the size.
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
