/*
 * Finds a bundle's localized text in the files of its folder. A lookup picks a localization from
 * the cached layout and the user's languages, builds the path of a table in that .lproj folder,
 * and tries the plural table before the plain one. Parsed tables stay cached by path for the
 * bundle's life under one mutex, whereas infoDictionary reads its file at each call. The main
 * bundle is a process-wide shared pointer with a mutex of its own.
 */
#include "platform/foundation/NSBundle.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "platform/foundation/NSData.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSLocale.h"
#include "platform/foundation/NSPropertyListSerialization.h"

namespace {

std::mutex mainBundleMutex;
std::shared_ptr<NSBundle> mainBundleInstance;

bool isDirectory(const std::string& path) {
  bool directory = false;
  return NSFileManager::defaultManager().fileExistsAtPath(path, &directory) && directory;
}

std::string lowerDashed(std::string tag) {
  for (char& c : tag) {
    if (c == '_') c = '-';
    // tolower does not accept negative values, hence the cast for bytes above 0x7F. "pt_BR"
    // becomes "pt-br".
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return tag;
}

}  // namespace

std::string NSBundle::executableFolder() {
  char buffer[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return ".";
  // readlink writes no terminating zero, so the string takes its length from n.
  std::string path(buffer, static_cast<std::size_t>(n));
  return path.substr(0, path.rfind('/'));
}

std::shared_ptr<NSBundle> NSBundle::mainBundle() {
  std::lock_guard lock(mainBundleMutex);
  if (!mainBundleInstance) mainBundleInstance = std::make_shared<NSBundle>(executableFolder());
  return mainBundleInstance;
}

void NSBundle::setMainBundlePath(const std::string& path) {
  std::lock_guard lock(mainBundleMutex);
  // Code holding the earlier bundle keeps it alive through its own pointer; the new one starts
  // with empty caches. Unlike bundleWithPath, this does not check that the folder exists.
  mainBundleInstance = std::make_shared<NSBundle>(path);
}

std::shared_ptr<NSBundle> NSBundle::bundleWithPath(const std::string& path) {
  if (!isDirectory(path)) return nullptr;
  return std::make_shared<NSBundle>(path);
}

std::string NSBundle::resourcePath() const {
  std::string contents = path_ + "/Contents/Resources";
  return isDirectory(contents) ? contents : path_;
}

NSDictionary NSBundle::infoDictionary() const {
  // The first of the two files that can be read decides: if it does not parse or its root is no
  // dictionary, the result is empty and the flat place is not tried.
  for (const std::string& file : {path_ + "/Contents/Info.plist", path_ + "/Info.plist"}) {
    auto data = NSData::dataWithContentsOfURL(NSURL::fileURLWithPath(file, false));
    if (!data) continue;
    try {
      PlistValue root = NSPropertyListSerialization::propertyListWithData(*data, 0, nullptr);
      if (auto* dict = root.dictionaryValue()) return *dict;
    } catch (const NSError&) {
    }
    return {};
  }
  return {};
}

const NSBundle::Layout& NSBundle::layout() const {
  // call_once lets several threads ask at the same time: one reads the disk and the others wait
  // for it.
  std::call_once(layoutOnce_, [this] {
    layout_.localizations = localizations();
    layout_.developmentLocalization = developmentLocalization();
  });
  return layout_;
}

std::vector<std::string> NSBundle::localizations() const {
  std::vector<std::string> found;
  std::string resources = resourcePath();
  if (DIR* dir = ::opendir(resources.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      const std::string suffix = ".lproj";
      // The size test leaves out a folder named just ".lproj", which would give an empty name.
      // "de.lproj" has 8 characters, 6 of them the suffix, so "de" is kept.
      if (name.size() > suffix.size() && name.ends_with(suffix) &&
          isDirectory(resources + "/" + name)) {
        found.push_back(name.substr(0, name.size() - suffix.size()));
      }
    }
    ::closedir(dir);
  }
  // readdir promises no order. Sorting also settles which of two names that differ only in case or
  // dash is matched first: "en-US" comes before "en_US".
  std::sort(found.begin(), found.end());
  return found;
}

std::string NSBundle::developmentLocalization() const {
  NSDictionary info = infoDictionary();
  auto it = info.find("CFBundleDevelopmentRegion");
  // A value that is not a string counts as absent.
  if (it != info.end() && it->second.stringValue()) return *it->second.stringValue();
  return "en";
}

std::string NSBundle::preferredLocalization() const {
  const std::vector<std::string>& available = layout().localizations;
  // Each wanted language is tried in full and then by its first part before the next one gets a
  // turn. With "de" and "fr" present, the wishes "de-AT", "fr" give "de"; a "pt-BR" folder is not
  // taken for "pt-PT".
  for (const std::string& wanted : NSLocale::preferredLanguages()) {
    std::string tag = lowerDashed(wanted);
    for (const std::string& have : available) {
      // Returns the folder's own spelling, not the lowered tag, because the caller builds a path
      // from it.
      if (lowerDashed(have) == tag) return have;
    }
    std::string language = tag.substr(0, tag.find('-'));
    for (const std::string& have : available) {
      if (lowerDashed(have) == language) return have;
    }
  }
  return layout().developmentLocalization;
}

std::shared_ptr<const StringsTable> NSBundle::loadTable(const std::string& file) const {
  {
    std::lock_guard lock(tablesMutex_);
    for (const auto& [path, table] : tables_) {
      if (path == file) return table;
    }
  }
  // The file is read without the lock, so lookups in other tables need not wait. Two threads that
  // miss together both parse it and both append; later searches stop at the earlier entry.
  auto data = NSData::dataWithContentsOfURL(NSURL::fileURLWithPath(file, false));
  std::optional<StringsTable> parsed = data ? parseStringsFile(data->bytes) : std::nullopt;
  // A missing or damaged file is cached as an empty table too, so it is not read again at each
  // lookup.
  auto table = std::make_shared<const StringsTable>(parsed ? std::move(*parsed) : StringsTable{});
  std::lock_guard lock(tablesMutex_);
  tables_.emplace_back(file, table);
  return table;
}

namespace {

const std::string* stringIn(const NSDictionary& dictionary, const std::string& key) {
  auto it = dictionary.find(key);
  return it == dictionary.end() ? nullptr : it->second.stringValue();
}

// One key's entry of a .stringsdict: its format and, for each variable, the plural forms. An
// entry without a format, or a variable of any other rule type, is left out.
std::shared_ptr<const PluralFormatRules> pluralEntry(const NSDictionary& entry,
                                                     const std::string& language) {
  const std::string* format = stringIn(entry, "NSStringLocalizedFormatKey");
  if (!format) return nullptr;
  auto rules = std::make_shared<PluralFormatRules>();
  rules->language = language;
  rules->format = *format;
  for (const auto& [name, value] : entry) {
    const NSDictionary* variable = value.dictionaryValue();
    // Skips the values that are not variables, the format string among them.
    if (!variable) continue;
    const std::string* type = stringIn(*variable, "NSStringFormatSpecTypeKey");
    if (!type || *type != "NSStringPluralRuleType") continue;
    PluralFormatRules::Variable& made = rules->variables[name];
    if (const std::string* valueType = stringIn(*variable, "NSStringFormatValueTypeKey")) {
      made.valueType = *valueType;
    }
    for (const char* category : {"zero", "one", "two", "few", "many", "other"}) {
      if (const std::string* form = stringIn(*variable, category)) made.forms[category] = *form;
    }
  }
  return rules;
}

}  // namespace

std::shared_ptr<const NSBundle::PluralTable> NSBundle::loadPluralTable(
    const std::string& file, const std::string& language) const {
  {
    std::lock_guard lock(tablesMutex_);
    // The path alone is enough as the key, though the rules also store the language:
    // localizedStringForKey puts the language's folder into the path.
    for (const auto& [path, table] : pluralTables_) {
      if (path == file) return table;
    }
  }
  auto table = std::make_shared<PluralTable>();
  if (auto data = NSData::dataWithContentsOfURL(NSURL::fileURLWithPath(file, false))) {
    try {
      PlistValue root = NSPropertyListSerialization::propertyListWithData(*data, 0, nullptr);
      if (const NSDictionary* keys = root.dictionaryValue()) {
        for (const auto& [key, value] : *keys) {
          const NSDictionary* entry = value.dictionaryValue();
          if (auto rules = entry ? pluralEntry(*entry, language) : nullptr) {
            table->emplace(key, std::move(rules));
          }
        }
      }
    } catch (const NSError&) {
      table->clear();  // a damaged file is an empty table, as a damaged .strings file is
    }
  }
  std::lock_guard lock(tablesMutex_);
  pluralTables_.emplace_back(file, table);
  return table;
}

LocalizedString NSBundle::localizedStringForKey(const std::string& key,
                                                const std::optional<std::string>& value,
                                                const std::optional<std::string>& table) const {
  std::string language = preferredLocalization();
  // For a bundle with Contents/Resources, language "de" and no table name, this ends in
  // "/Contents/Resources/de.lproj/Localizable", to which each suffix is added.
  std::string base = resourcePath() + "/" + language + ".lproj/" +
                     (table && !table->empty() ? *table : "Localizable");
  std::shared_ptr<const PluralTable> plurals = loadPluralTable(base + ".stringsdict", language);
  auto plural = plurals->find(key);
  // The result shares ownership of the rules, so they can outlive the bundle and its cache.
  if (plural != plurals->end()) return LocalizedString(plural->second->format, plural->second);
  std::shared_ptr<const StringsTable> strings = loadTable(base + ".strings");
  auto it = strings->find(key);
  if (it != strings->end()) return LocalizedString(it->second);
  return LocalizedString(value && !value->empty() ? *value : key);
}
