// The text for a key from the bundle's default string table. A key the table lacks gives the key.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "platform/foundation/NSString.h"

std::string T(const std::string& key);

// T(key) used as a format, filled with the arguments (64-bit integers or strings) in the user's
// current locale.
std::string formatLocalized(const std::string& key, std::span<const FormatArgument> arguments);

template <class... Arguments>
std::string T(const std::string& key, const Arguments&... arguments) {
  auto argument = [](const auto& value) -> FormatArgument {
    if constexpr (std::is_integral_v<std::decay_t<decltype(value)>>) {
      return static_cast<std::int64_t>(value);
    } else {
      return std::string(value);
    }
  };
  const FormatArgument list[] = {argument(arguments)...};
  return formatLocalized(key, list);
}
