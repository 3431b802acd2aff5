#include "prefs/CopyPreferences.h"

#include <cerrno>
#include <cstring>

#include "platform/foundation/Foundation.h"

namespace {

const char* const kRelativePath = "Library/Application Support/Trovik/settings.plist";
const char* const kKey = "defaultCopyIsShell";

// A settings file holds a flag or two; no real one comes near this size. A query reads no more.
constexpr std::size_t kMaxFileSize = std::size_t{4} << 20;

// The property list in the settings file, or nothing when there is no file (or no regular file,
// such as a FIFO) or it holds none (its bytes are no property list at all). Throws NSError when
// the file is there but cannot be read now (a disk error, no descriptor left: the read's own
// error), or is a property list, or may be one, that cannot be taken in whole: larger or deeper
// than any settings file (NSFileReadTooLargeError), holding a value the value model cannot carry
// (NSFeatureUnsupportedError) or in an unknown text encoding. The reader answers false for it,
// and the writer leaves it alone rather than replace it by a file without its keys.
std::optional<PlistValue> readSettings() {
  std::optional<NSError> error;
  std::optional<NSData> data =
      NSData::dataWithContentsOfURL(CopyPreferences::fileURL(), {}, &error, kMaxFileSize);
  if (!data) {
    if (!error) return std::nullopt;
    switch (error->posixCode()) {
      case ENOENT:   // no file, or a dangling link: the writer makes it
      case ENOTDIR:  // no folder: its creation says why
      case EINVAL:   // no regular file: replaced
      case EISDIR:   // a folder: the write says so
        return std::nullopt;
      default:
        throw *error;
    }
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

namespace {

// What the user can do something about, in their words, from the error's POSIX cause; empty when
// there is nothing more to say than the error's own description.
std::string failureCause(const NSError& error, const NSBundle& bundle) {
  auto text = [&](const char* key) {
    return bundle.localizedStringForKey(key, std::nullopt, std::string("Host"));
  };
  auto path = [&] {
    auto entry = error.userInfo().find(NSFilePathErrorKey);
    const std::string* value =
        entry == error.userInfo().end() ? nullptr : entry->second.stringValue();
    return value ? *value : std::string(CopyPreferences::fileURL().path());
  };
  auto naming = [&](const char* key, const std::string& what) {
    const FormatArgument arguments[] = {what};
    return NSString::localizedStringWithFormat(text(key), arguments);
  };
  // A read that fails leaves the file unwritten; it has a cause of its own.
  const bool reading = error.code() >= NSFileReadUnknownError && error.code() < 300;
  switch (error.posixCode()) {
    case ENOSPC:
    case EDQUOT:
      return text("settings.error.diskFull");
    case EROFS: {
      // The folder that holds the file; the folder itself when it is what could not be made.
      std::string where = path();
      bool folder = false;
      if (!NSFileManager::defaultManager().fileExistsAtPath(where, &folder) || !folder) {
        where = NSURL::fileURLWithPath(where, false).URLByDeletingLastPathComponent().path();
      }
      while (where.size() > 1 && where.back() == '/') where.pop_back();
      return naming("settings.error.readOnly", where);
    }
    case EISDIR:
      return naming("settings.error.isFolder", path());
    case EEXIST:
    case ENOTDIR:
      return naming("settings.error.fileInTheWay", path());
    case EACCES:
    case EPERM:
      return naming("settings.error.noPermission", path());
    case EIO:
      return reading ? text("settings.error.unreadable") : text("settings.error.diskError");
    default:
      return reading && error.posixCode() != 0 ? text("settings.error.unreadable") : std::string();
  }
}

}  // namespace

std::string settingsWriteFailureText(const NSError& error, const NSBundle& bundle) {
  if (error.domain() == NSCocoaErrorDomain && error.code() == NSFileReadCorruptFileError &&
      error.userInfo().empty()) {
    return bundle.localizedStringForKey("settings.error.changedMeanwhile", std::nullopt,
                                        std::string("Host"));
  }
  // Every other failure comes before the file is replaced.
  std::string cause = failureCause(error, bundle);
  if (cause.empty()) cause = error.localizedDescription();
  // Sentences ended by an ideographic full stop follow each other without a space.
  const std::string_view fullStop = "\u3002";
  const bool spaced = !std::string_view(cause).ends_with(fullStop);
  return cause + (spaced ? " " : "") +
         bundle.localizedStringForKey("settings.error.leftAsItWas", std::nullopt,
                                      std::string("Host"));
}

std::string settingsWriteFailureCode(const NSError& error) {
  std::string code = error.domain() + " " + std::to_string(error.code());
  if (int cause = error.posixCode()) {
    code += ", " + std::string(strerrorname_np(cause) ? strerrorname_np(cause) : "errno") + " " +
            std::to_string(cause);
  }
  return code;
}
