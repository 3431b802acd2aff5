/*
 * Reads the user's locale and languages from environment variables and formats whole numbers
 * through ICU. Names are first stripped of encoding and modifier; language lists then get hyphens,
 * while the formatting locale keeps its underscores. Formatters are cached per thread under the
 * locale identifier, and plain decimal digits are the fallback when ICU fails.
 */
#include "platform/foundation/NSLocale.h"

#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <map>
#include <memory>

namespace {

const char* firstSet(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* value = std::getenv(name);
    // A variable set to an empty string counts as unset, so the next name is tried.
    if (value && *value) return value;
  }
  return nullptr;
}

// "de_DE.UTF-8@euro" -> "de_DE"; empty for C and POSIX.
std::string posixLocaleName(const char* value) {
  if (!value) return {};
  std::string name(value);
  name = name.substr(0, name.find_first_of(".@"));
  if (name == "C" || name == "POSIX") return {};
  return name;
}

std::string toLanguageTag(std::string name) {
  for (char& c : name)
    if (c == '_') c = '-';
  return name;
}

}  // namespace

NSLocale::NSLocale(std::string localeIdentifier) : identifier_(std::move(localeIdentifier)) {}

NSLocale NSLocale::currentLocale() {
  std::string name = posixLocaleName(firstSet({"LC_ALL", "LC_NUMERIC", "LANG"}));
  return NSLocale(name.empty() ? "en_US_POSIX" : name);
}

std::vector<std::string> NSLocale::preferredLanguages() {
  std::vector<std::string> languages;
  std::string messages = posixLocaleName(firstSet({"LC_ALL", "LC_MESSAGES", "LANG"}));
  if (!messages.empty()) {
    // As with gettext, LANGUAGE is only honoured when a real locale is selected.
    if (const char* list = std::getenv("LANGUAGE")) {
      std::string all(list);
      std::size_t start = 0;
      // With "de:fr" (size 5), start goes 0, 3, 6, giving "de" and "fr". Empty entries, as in
      // "de::fr", are skipped, as are C and POSIX.
      while (start <= all.size()) {
        std::size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        std::string one = posixLocaleName(all.substr(start, end - start).c_str());
        if (!one.empty()) languages.push_back(toLanguageTag(one));
        start = end + 1;
      }
    }
    // The locale's own language comes last, after the list. Repeats are kept.
    languages.push_back(toLanguageTag(messages));
  }
  if (languages.empty()) languages.push_back("en");
  return languages;
}

namespace {

// Making an ICU number format is costly; keep one per locale and thread.
icu::NumberFormat* integerFormat(const std::string& identifier) {
  thread_local std::map<std::string, std::unique_ptr<icu::NumberFormat>> formats;
  auto it = formats.find(identifier);
  if (it == formats.end()) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(
        icu::Locale::createCanonical(identifier.c_str()), status));
    // A failure is cached as null too, so this thread does not try that identifier again; callers
    // must check for null.
    if (U_FAILURE(status)) format.reset();
    if (format) format->setMaximumFractionDigits(0);
    it = formats.emplace(identifier, std::move(format)).first;
  }
  // The thread's map keeps ownership, so the pointer must not be deleted or outlive the thread.
  return it->second.get();
}

std::string toUtf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

NSLocaleLanguageDirection NSLocale::characterDirectionForLanguage(const std::string& isoLangCode) {
  std::string id = isoLangCode;
  for (char& c : id)
    if (c == '-') c = '_';
  icu::Locale locale = icu::Locale::createCanonical(id.c_str());
  // Without a language part there is no script to judge by, so the direction is unknown.
  if (locale.isBogus() || !*locale.getLanguage()) return NSLocaleLanguageDirectionUnknown;
  return locale.isRightToLeft() ? NSLocaleLanguageDirectionRightToLeft
                                : NSLocaleLanguageDirectionLeftToRight;
}

std::string NSLocale::formatInteger(std::int64_t value) const {
  icu::NumberFormat* format = integerFormat(identifier_);
  if (!format) return std::to_string(value);
  icu::UnicodeString text;
  format->format(static_cast<int64_t>(value), text);
  return toUtf8(text);
}

std::string NSLocale::formatUnsigned(std::uint64_t value) const {
  if (value <= static_cast<std::uint64_t>(INT64_MAX)) {
    return formatInteger(static_cast<std::int64_t>(value));
  }
  // Values from 2^63 up would turn negative as int64_t, so they reach ICU as a decimal string. If
  // parsing or formatting fails, those digits are returned ungrouped.
  icu::NumberFormat* format = integerFormat(identifier_);
  if (!format) return std::to_string(value);
  std::string digits = std::to_string(value);
  UErrorCode status = U_ZERO_ERROR;
  icu::Formattable number(icu::StringPiece(digits), status);
  icu::UnicodeString text;
  if (U_SUCCESS(status)) format->format(number, text, status);
  return U_SUCCESS(status) ? toUtf8(text) : digits;
}
