// The user's locale and languages, taken from the POSIX locale environment as any Linux program
// takes them, and locale-aware number formatting through ICU.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum NSLocaleLanguageDirection : unsigned long {
  NSLocaleLanguageDirectionUnknown = 0,
  NSLocaleLanguageDirectionLeftToRight = 1,
  NSLocaleLanguageDirectionRightToLeft = 2,
};

class NSLocale {
 public:
  explicit NSLocale(std::string localeIdentifier);

  // The locale for formatting: LC_ALL, else LC_NUMERIC, else LANG; "en_US_POSIX" for C and POSIX.
  // Read afresh on every call.
  static NSLocale currentLocale();

  // The user's languages in order of preference, as BCP 47 tags ("de-DE", "fr"): LANGUAGE (a
  // colon-separated list) unless the locale is C or POSIX, then LC_ALL, LC_MESSAGES and LANG.
  static std::vector<std::string> preferredLanguages();

  // The direction a language's characters run in ("ar", "he-IL", "pt_BR"), from ICU's data for
  // its likely script.
  static NSLocaleLanguageDirection characterDirectionForLanguage(const std::string& isoLangCode);

  const std::string& localeIdentifier() const { return identifier_; }

  // A whole number with this locale's digits and grouping separators ("1,234", "1.234").
  std::string formatInteger(std::int64_t value) const;
  std::string formatUnsigned(std::uint64_t value) const;

 private:
  std::string identifier_;
};
