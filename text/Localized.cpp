#include "text/Localized.h"

#include "platform/foundation/NSBundle.h"

std::string T(const std::string& key) {
  return NSBundle::mainBundle()->localizedStringForKey(key, std::nullopt, std::nullopt);
}

std::string formatLocalized(const std::string& key, std::span<const FormatArgument> arguments) {
  // Looked up as T(key) is; the bundle's text also carries the plural forms of the key, when its
  // .stringsdict has them, for the format to pick by the number given.
  return NSString::localizedStringWithFormat(
      NSBundle::mainBundle()->localizedStringForKey(key, std::nullopt, std::nullopt), arguments);
}
