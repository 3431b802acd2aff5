// Bundles: a folder with an Info.plist and localized resources in "<language>.lproj" folders.
// Either "<bundle>/Contents/Info.plist" with "<bundle>/Contents/Resources/", or a flat bundle with
// both at its top.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSString.h"
#include "platform/foundation/PlistValue.h"
#include "platform/foundation/StringsFile.h"

class NSBundle {
 public:
  // The bundle of the running code. The host that loads the extension sets it, as the platform's
  // loader does; until then it is the folder of the executable.
  static std::shared_ptr<NSBundle> mainBundle();
  static void setMainBundlePath(const std::string& path);
  // The folder of the running program, whatever bundle the host has made the main one: where a
  // program finds what was built beside it.
  static std::string executableFolder();

  static std::shared_ptr<NSBundle> bundleWithPath(const std::string& path);

  const std::string& bundlePath() const { return path_; }
  std::string resourcePath() const;
  // Info.plist's dictionary, empty when there is none or it cannot be read.
  NSDictionary infoDictionary() const;
  // The localizations present, such as "en" and "de", sorted.
  std::vector<std::string> localizations() const;
  // CFBundleDevelopmentRegion, else "en".
  std::string developmentLocalization() const;
  // The localization that best matches the user's preferred languages; the development
  // localization when none matches.
  std::string preferredLocalization() const;

  // The text for a key in a table ("Localizable" when none is given) of the preferred
  // localization. A key the table's .stringsdict has gives that entry's format, carrying the
  // entry (see LocalizedString); else the .strings table's text; a key both lack gives `value`
  // when that is non-empty, else the key. A missing or damaged table is an empty table, and a
  // .stringsdict entry without a format is no entry.
  LocalizedString localizedStringForKey(const std::string& key,
                                        const std::optional<std::string>& value,
                                        const std::optional<std::string>& table) const;

  explicit NSBundle(std::string path) : path_(std::move(path)) {}

 private:
  using PluralTable = std::map<std::string, std::shared_ptr<const PluralFormatRules>>;
  std::shared_ptr<const StringsTable> loadTable(const std::string& file) const;
  std::shared_ptr<const PluralTable> loadPluralTable(const std::string& file,
                                                     const std::string& language) const;

  // What the bundle holds is fixed once it is loaded, so its layout is read once.
  struct Layout {
    std::vector<std::string> localizations;
    std::string developmentLocalization;
  };
  const Layout& layout() const;

  std::string path_;
  mutable std::once_flag layoutOnce_;
  mutable Layout layout_;
  mutable std::mutex tablesMutex_;
  mutable std::vector<std::pair<std::string, std::shared_ptr<const StringsTable>>> tables_;
  mutable std::vector<std::pair<std::string, std::shared_ptr<const PluralTable>>> pluralTables_;
};
