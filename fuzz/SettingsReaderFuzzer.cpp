// Bytes as the settings file: the reader answers true or false and never fails otherwise.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/foundation/UserDatabase.h"
#include "prefs/CopyPreferences.h"

namespace {
const std::string& settingsFile() {
  static const std::string file = [] {
    std::string home = "/tmp/trovik-fuzz-settings-XXXXXX";
    if (!mkdtemp(home.data())) std::abort();
    posix::UserDatabase::useEntryWithHome(home);
    std::string folder = home + "/Library/Application Support/Trovik";
    std::system(("mkdir -p '" + folder + "'").c_str());
    return folder + "/settings.plist";
  }();
  return file;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream out(settingsFile(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  bool value = CopyPreferences::defaultCopyIsShell();
  CopyStyle style = CopyPreferences::style(false, false);
  if ((style == CopyStyle::shell) != value) std::abort();
  return 0;
}
