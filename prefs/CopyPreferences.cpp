#include "prefs/CopyPreferences.h"

#include "platform/foundation/Foundation.h"

namespace {

const char* const kRelativePath = "Library/Application Support/Trovik/settings.plist";
const char* const kKey = "defaultCopyIsShell";

// A settings file holds a flag or two; no real one comes near this size. A query reads no more.
constexpr std::size_t kMaxFileSize = std::size_t{4} << 20;

// The property list in the settings file, or nothing when the file is missing or holds none (its
// bytes are no property list at all). Throws NSError when the file is a property list, or may be
// one, that cannot be taken in whole: larger or deeper than any settings file
// (NSFileReadTooLargeError), holding a value the value model cannot carry
// (NSFeatureUnsupportedError) or in an unknown text encoding. The reader answers false for it,
// and the writer leaves it alone rather than replace it by a file without its keys.
std::optional<PlistValue> readSettings() {
  std::optional<NSError> error;
  std::optional<NSData> data =
      NSData::dataWithContentsOfURL(CopyPreferences::fileURL(), {}, &error, kMaxFileSize);
  if (!data) {
    if (error && error->code() == NSFileReadTooLargeError) throw *error;
    return std::nullopt;
  }
  try {
    return NSPropertyListSerialization::propertyListWithData(*data, NSPropertyListImmutable,
                                                             nullptr);
  } catch (const NSError& failure) {
    if (failure.domain() != NSCocoaErrorDomain ||
        failure.code() != NSPropertyListReadCorruptError) {
      throw;
    }
  }
  return std::nullopt;
}

}  // namespace

NSURL CopyPreferences::realHomeDirectory() {
  const passwd* entry = posix::getpwuid(posix::getuid());
  if (entry && entry->pw_dir) return NSURL::fileURLWithPath(entry->pw_dir, true);
  return NSFileManager::defaultManager().homeDirectoryForCurrentUser();
}

NSURL CopyPreferences::fileURL() {
  return realHomeDirectory().URLByAppendingPathComponent(kRelativePath);
}

bool CopyPreferences::defaultCopyIsShell() {
  try {
    std::optional<PlistValue> root = readSettings();
    const NSDictionary* settings = root ? root->dictionaryValue() : nullptr;
    if (!settings) return false;
    auto entry = settings->find(kKey);
    if (entry == settings->end()) return false;
    return entry->second.boolValue().value_or(false);
  } catch (const NSError&) {
    return false;
  }
}

void CopyPreferences::setDefaultCopyIsShell(bool value) {
  std::optional<PlistValue> root = readSettings();
  const NSDictionary* existing = root ? root->dictionaryValue() : nullptr;
  NSDictionary settings = existing ? *existing : NSDictionary{};
  settings.insert_or_assign(kKey, PlistValue(value));

  NSURL file = fileURL();
  NSFileManager::defaultManager().createDirectoryAtURL(file.URLByDeletingLastPathComponent(), true,
                                                       std::nullopt);
  NSData data = NSPropertyListSerialization::dataWithPropertyList(PlistValue(std::move(settings)),
                                                                  NSPropertyListXMLFormat_v1_0, 0);
  data.writeToURL(file, NSDataWritingAtomic);

  if (defaultCopyIsShell() != value) {
    throw NSError(NSCocoaErrorDomain, NSFileReadCorruptFileError, {});
  }
}

CopyStyle CopyPreferences::defaultStyle() {
  return defaultCopyIsShell() ? CopyStyle::shell : CopyStyle::paths;
}

CopyStyle CopyPreferences::style(bool option, bool shift) {
  if (option) return defaultCopyIsShell() ? CopyStyle::paths : CopyStyle::shell;
  if (shift) return CopyStyle::names;
  return defaultStyle();
}

std::string settingsWriteFailureText(const NSError& error) {
  if (error.domain() == NSCocoaErrorDomain && error.code() == NSFileReadCorruptFileError &&
      error.userInfo().empty()) {
    return "The setting was written, but the settings file then read back the other value: "
           "another program changed or replaced it in the meantime, or it cannot be read back.";
  }
  // Every other failure comes before the file is replaced.
  return "The settings file was left as it was. " + error.localizedDescription();
}
