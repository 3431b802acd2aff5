#include "prefs/CopyPreferences.h"

#include "platform/foundation/Foundation.h"

namespace {

const char* const kRelativePath = "Library/Application Support/Trovik/settings.plist";
const char* const kKey = "defaultCopyIsShell";

// The file's root dictionary, or nothing when it cannot be read as one.
std::optional<NSDictionary> readSettings() {
  std::optional<NSData> data = NSDataIO::dataWithContentsOfURL(CopyPreferences::fileURL());
  if (!data) return std::nullopt;
  try {
    PlistValue root =
        NSPropertyListSerialization::propertyListWithData(*data, NSPropertyListImmutable, nullptr);
    if (const NSDictionary* dictionary = root.dictionaryValue()) return *dictionary;
  } catch (const NSError&) {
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
  std::optional<NSDictionary> settings = readSettings();
  if (!settings) return false;
  auto entry = settings->find(kKey);
  if (entry == settings->end()) return false;
  return entry->second.boolValue().value_or(false);
}

void CopyPreferences::setDefaultCopyIsShell(bool value) {
  NSDictionary settings = readSettings().value_or(NSDictionary{});
  settings.insert_or_assign(kKey, PlistValue(value));

  NSURL file = fileURL();
  NSFileManager::defaultManager().createDirectoryAtURL(file.URLByDeletingLastPathComponent(), true,
                                                       std::nullopt);
  NSData data = NSPropertyListSerialization::dataWithPropertyList(PlistValue(std::move(settings)),
                                                                  NSPropertyListXMLFormat_v1_0, 0);
  NSDataIO::writeToURL(data, file, NSDataWritingAtomic);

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
