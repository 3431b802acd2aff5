// The string operations the extension uses: path components and the string-format language.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>

class NSLocale;

// A range of a string: here in bytes of its UTF-8 form.
struct NSRange {
  std::size_t location = 0;
  std::size_t length = 0;
  friend bool operator==(const NSRange&, const NSRange&) = default;
};

// One argument of a format: a 64-bit signed integer or a string.
using FormatArgument = std::variant<std::int64_t, std::string>;

// A key's entry in a bundle's .stringsdict: a format whose variables (%#@name@) each take one
// integer argument and read, for it, the form of its plural category (zero, one, two, few, many,
// other) under the plural rules of the localization the entry came from.
struct PluralFormatRules {
  std::string language;  // the localization's language, such as "ru" or "pt_BR"
  std::string format;    // NSStringLocalizedFormatKey
  struct Variable {
    std::string valueType;                     // NSStringFormatValueTypeKey: "d", "lld", "u"...
    std::map<std::string, std::string> forms;  // by plural category
  };
  std::map<std::string, Variable> variables;
};

// A text from a bundle's tables. It is a string like any other; a text from a .stringsdict also
// carries that entry, as the platform's localized strings do, so that formatting it picks the
// plural forms its numbers need.
struct LocalizedString : std::string {
  LocalizedString() = default;
  explicit LocalizedString(std::string text,
                           std::shared_ptr<const PluralFormatRules> rules = nullptr)
      : std::string(std::move(text)), pluralRules(std::move(rules)) {}
  std::shared_ptr<const PluralFormatRules> pluralRules;
};

struct NSString {
  // The last component of a path: "/tmp/a.txt" gives "a.txt", "/a/b/" gives "b", "/" gives "/",
  // and a path without a slash gives itself. The result is part of the path given: no copy.
  static std::string_view lastPathComponent(std::string_view path);

  // The user-perceived character (extended grapheme cluster) that holds the byte at `index`: its
  // start and length in bytes. Bytes that are not UTF-8 count as characters of their own. An index
  // at or past the end gives an empty range at the end.
  static NSRange rangeOfComposedCharacterSequenceAtIndex(std::string_view string,
                                                         std::size_t index);

  // Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or code points past
  // U+10FFFF). U+0000 is a character like any other.
  static bool isValidUTF8(std::string_view bytes);
  // Calls `visit` for each longest run of well-formed UTF-8 (with 0) and each longest run of
  // ill-formed sequences (with the count of their maximal subparts: the longest start of a
  // well-formed sequence, or else one byte), in order.
  static void forEachUTF8Run(
      std::string_view bytes,
      const std::function<void(std::string_view run, std::size_t invalidSubparts)>& visit);
  // Appends the bytes with one U+FFFD for each maximal subpart of an ill-formed sequence: the
  // practice Unicode recommends, which ICU, Python and the WHATWG decoder follow, and so the text a
  // string made from these bytes holds. Valid UTF-8 is appended unchanged.
  static void appendReplacingInvalidUTF8(std::string& out, std::string_view bytes);

  // Fills a format with arguments. Directives: %@ (a string), %d %i %u with the lengths l and ll
  // (an integer), positional forms such as %1$@ and %2$lld, and %%. Integers are written with the
  // locale's digits and grouping when a locale is given, plainly otherwise.
  //
  // Translators write these formats, so a bad one must never misbehave: a directive whose argument
  // is missing or of the other type, and any directive not listed above (%n, %s, widths, flags),
  // is copied into the result as it stands and consumes nothing it should not.
  //
  // With plural rules, %#@name@ (and %1$#@name@) is a variable of those rules: it takes the next
  // (or the given) argument, an integer, and stands for the form of that number's plural category
  // in the rules' language ("other" when the entry lacks that category's form), itself a format
  // whose plain directives start at that same argument. A variable the rules lack, a category
  // without a form and no "other", or an argument that is not an integer is copied as it stands.
  static std::string stringWithFormat(std::string_view format,
                                      std::span<const FormatArgument> arguments,
                                      const NSLocale* locale = nullptr,
                                      const PluralFormatRules* plurals = nullptr);

  // The plural category ("zero", "one", "two", "few", "many" or "other") of an integer in a
  // language, by ICU's plural rules (CLDR); "other" for a language ICU does not know.
  static std::string pluralCategory(const std::string& language, std::int64_t value);

  // stringWithFormat with the user's current locale, fetched anew on each call, for display: each
  // string argument is wrapped in FIRST STRONG ISOLATE and POP DIRECTIONAL ISOLATE, so that its
  // direction controls stay inside it.
  static std::string localizedStringWithFormat(std::string_view format,
                                               std::span<const FormatArgument> arguments);
  // The same for a text from a bundle: when it came from a .stringsdict, its entry's format, with
  // the plural forms its numbers need.
  static std::string localizedStringWithFormat(const LocalizedString& format,
                                               std::span<const FormatArgument> arguments);
};
