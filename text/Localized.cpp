/*
 * Looks text up by key in the main bundle, keeping no copy here.
 */
#include "text/Localized.h"

#include "platform/foundation/NSBundle.h"

std::string T(const std::string& key) {
  return NSBundle::mainBundle()->localizedStringForKey(key, std::nullopt, std::nullopt);
}

std::string formatLocalized(const std::string& key, std::span<const FormatArgument> arguments) {
  // Overload resolution prefers the non-template T, so this does not recurse.
  return NSString::localizedStringWithFormat(T(key), arguments);
}
