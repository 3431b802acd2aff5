// Runs the settings writer and gives back the error it threw, if any.
#pragma once

#include <optional>

#include "platform/foundation/NSError.h"
#include "prefs/CopyPreferences.h"

inline std::optional<NSError> writerError(bool value) {
  try {
    CopyPreferences::setDefaultCopyIsShell(value);
  } catch (const NSError& error) {
    return error;
  }
  return std::nullopt;
}
