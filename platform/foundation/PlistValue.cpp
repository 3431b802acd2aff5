/*
 * Stores unsigned integers in signed form where they fit, and reads numbers back as integers or
 * booleans, or as nothing.
 */
#include "platform/foundation/PlistValue.h"

#include <cmath>
#include <limits>

PlistValue::PlistValue(std::uint64_t v) {
  if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    storage_ = static_cast<std::int64_t>(v);
  } else {
    storage_ = v;
  }
}

std::optional<std::int64_t> PlistValue::integerValue() const {
  if (auto* i = get<std::int64_t>()) return *i;
  if (auto* d = get<double>()) {
    // The bounds stay inside ±2^63 (about 9.223e18), beyond which the cast is undefined: 3.0 gives
    // 3, 2.5 and 9.21e18 nothing.
    if (std::isfinite(*d) && std::trunc(*d) == *d && *d >= -9.2e18 && *d <= 9.2e18) {
      return static_cast<std::int64_t>(*d);
    }
  }
  // A stored std::uint64_t ends here too, being above 2^63-1.
  return std::nullopt;
}

std::optional<bool> PlistValue::boolValue() const {
  if (auto* b = get<bool>()) return *b;
  if (auto* i = get<std::int64_t>()) {
    if (*i == 0 || *i == 1) return *i == 1;
    return std::nullopt;
  }
  if (auto* d = get<double>()) {
    // Negative zero equals 0.0, so it gives false.
    if (*d == 0.0 || *d == 1.0) return *d == 1.0;
  }
  return std::nullopt;
}
