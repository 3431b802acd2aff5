#include "platform/foundation/NSString.h"

#include <unicode/brkiter.h>
#include <unicode/plurrule.h>
#include <unicode/utext.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "platform/foundation/NSLocale.h"

namespace {

// One character break iterator per thread; making one is costly.
icu::BreakIterator* characterBreaks() {
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) made.reset();
    return made;
  }();
  return iterator.get();
}

}  // namespace

NSRange NSString::rangeOfComposedCharacterSequenceAtIndex(std::string_view string,
                                                          std::size_t index) {
  if (index >= string.size()) return {string.size(), 0};
  icu::BreakIterator* breaks = characterBreaks();
  UErrorCode status = U_ZERO_ERROR;
  UText text = UTEXT_INITIALIZER;
  if (breaks) utext_openUTF8(&text, string.data(), static_cast<int64_t>(string.size()), &status);
  if (!breaks || U_FAILURE(status)) return {index, 1};
  breaks->setText(&text, status);
  NSRange range{index, 1};
  if (U_SUCCESS(status)) {
    auto at = static_cast<int32_t>(index);
    int32_t start = breaks->isBoundary(at) ? at : breaks->preceding(at);
    int32_t end = breaks->following(at);
    if (start != icu::BreakIterator::DONE && end != icu::BreakIterator::DONE && start <= at &&
        end > at) {
      range = {static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)};
    }
  }
  breaks->setText(icu::UnicodeString());
  utext_close(&text);
  return range;
}

std::string_view NSString::lastPathComponent(std::string_view path) {
  std::size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  std::string_view trimmed = path.substr(0, end);
  if (trimmed == "/") return trimmed;
  std::size_t slash = trimmed.rfind('/');
  return slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
}

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Making ICU's plural rules is costly; keep one set per language and thread.
const icu::PluralRules* pluralRulesFor(const std::string& language) {
  thread_local std::map<std::string, std::unique_ptr<icu::PluralRules>> rules;
  auto it = rules.find(language);
  if (it == rules.end()) {
    std::string id = language;
    for (char& c : id)
      if (c == '-') c = '_';
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::PluralRules> made(
        icu::PluralRules::forLocale(icu::Locale::createCanonical(id.c_str()), status));
    if (U_FAILURE(status)) made.reset();
    it = rules.emplace(language, std::move(made)).first;
  }
  return it->second.get();
}

// Whether a .stringsdict value type names an integer conversion: d, i or u with up to two l.
bool isIntegerValueType(std::string_view type) {
  std::size_t longs = 0;
  while (longs < type.size() && longs < 2 && type[longs] == 'l') ++longs;
  return type.size() == longs + 1 &&
         (type[longs] == 'd' || type[longs] == 'i' || type[longs] == 'u');
}

// A form may hold variables of its own; a form that names itself must still end.
constexpr int kMostNestedForms = 4;

std::string formatWith(std::string_view format, std::span<const FormatArgument> arguments,
                       const NSLocale* locale, const PluralFormatRules* plurals, std::size_t next,
                       int depth);

}  // namespace

std::string NSString::pluralCategory(const std::string& language, std::int64_t value) {
  const icu::PluralRules* rules = pluralRulesFor(language);
  if (!rules) return "other";
  std::string category;
  rules->select(static_cast<double>(value)).toUTF8String(category);
  return category.empty() ? "other" : category;
}

std::string NSString::stringWithFormat(std::string_view format,
                                       std::span<const FormatArgument> arguments,
                                       const NSLocale* locale, const PluralFormatRules* plurals) {
  return formatWith(format, arguments, locale, plurals, 0, 0);
}

namespace {

// `next` is the argument that the first non-positional directive takes.
std::string formatWith(std::string_view format, std::span<const FormatArgument> arguments,
                       const NSLocale* locale, const PluralFormatRules* plurals, std::size_t next,
                       int depth) {
  std::string out;
  out.reserve(format.size() + 32);
  std::size_t i = 0;
  const std::size_t n = format.size();
  while (i < n) {
    std::size_t percent = format.find('%', i);
    if (percent == std::string_view::npos) {
      out.append(format.substr(i));
      break;
    }
    out.append(format.substr(i, percent - i));
    std::size_t p = percent + 1;
    if (p < n && format[p] == '%') {
      out.push_back('%');
      i = p + 1;
      continue;
    }

    // Optional position: digits followed by '$'.
    bool positional = false;
    std::size_t position = 0;
    std::size_t q = p;
    bool overflow = false;
    while (q < n && isDigit(format[q])) {
      if (position > 100000000) overflow = true;
      position = position * 10 + static_cast<std::size_t>(format[q] - '0');
      ++q;
    }
    if (q > p && q < n && format[q] == '$') {
      positional = true;
      p = q + 1;
    }

    // A plural variable: %#@name@.
    if (plurals && p + 1 < n && format[p] == '#' && format[p + 1] == '@') {
      std::size_t close = format.find('@', p + 2);
      if (close != std::string_view::npos) {
        std::string name(format.substr(p + 2, close - p - 2));
        std::size_t end = close + 1;
        std::size_t index =
            positional ? ((overflow || position == 0) ? arguments.size() : position - 1) : next++;
        const FormatArgument* argument = index < arguments.size() ? &arguments[index] : nullptr;
        auto variable = plurals->variables.find(name);
        const std::string* form = nullptr;
        if (argument && std::holds_alternative<std::int64_t>(*argument) &&
            variable != plurals->variables.end() &&
            (variable->second.valueType.empty() ||
             isIntegerValueType(variable->second.valueType)) &&
            depth < kMostNestedForms) {
          const auto& forms = variable->second.forms;
          auto chosen = forms.find(
              NSString::pluralCategory(plurals->language, std::get<std::int64_t>(*argument)));
          if (chosen == forms.end()) chosen = forms.find("other");
          if (chosen != forms.end()) form = &chosen->second;
        }
        if (form) {
          out.append(formatWith(*form, arguments, locale, plurals, index, depth + 1));
        } else {
          out.append(format.substr(percent, end - percent));
        }
        i = end;
        continue;
      }
    }

    // Optional length, then the conversion.
    int longs = 0;
    while (p < n && format[p] == 'l' && longs < 2) {
      ++longs;
      ++p;
    }
    char conversion = p < n ? format[p] : '\0';
    bool wantsString = conversion == '@' && longs == 0;
    bool wantsInteger = conversion == 'd' || conversion == 'i' || conversion == 'u';
    if (!wantsString && !wantsInteger) {
      // Unknown: keep the percent sign literally and carry on after it.
      out.push_back('%');
      i = percent + 1;
      continue;
    }
    std::size_t end = p + 1;
    std::size_t index;
    if (positional) {
      index = (overflow || position == 0) ? arguments.size() : position - 1;
    } else {
      index = next++;
    }

    const FormatArgument* argument = index < arguments.size() ? &arguments[index] : nullptr;
    if (argument && wantsString && std::holds_alternative<std::string>(*argument)) {
      out.append(std::get<std::string>(*argument));
    } else if (argument && wantsInteger && std::holds_alternative<std::int64_t>(*argument)) {
      std::int64_t value = std::get<std::int64_t>(*argument);
      if (conversion == 'u') {
        auto unsignedValue = static_cast<std::uint64_t>(value);
        out.append(locale ? locale->formatUnsigned(unsignedValue) : std::to_string(unsignedValue));
      } else {
        out.append(locale ? locale->formatInteger(value) : std::to_string(value));
      }
    } else {
      out.append(format.substr(percent, end - percent));
    }
    i = end;
  }
  return out;
}

}  // namespace

std::string NSString::localizedStringWithFormat(std::string_view format,
                                                std::span<const FormatArgument> arguments) {
  return localizedStringWithFormat(LocalizedString(std::string(format)), arguments);
}

std::string NSString::localizedStringWithFormat(const LocalizedString& format,
                                                std::span<const FormatArgument> arguments) {
  // Text for display: each string argument is isolated (U+2068 ... U+2069), so that direction
  // controls or right-to-left text inside it (a file name, say) cannot reorder the words around.
  std::vector<FormatArgument> isolated(arguments.begin(), arguments.end());
  for (FormatArgument& argument : isolated) {
    if (auto* text = std::get_if<std::string>(&argument)) {
      *text = "\u2068" + *text + "\u2069";
    }
  }
  NSLocale locale = NSLocale::currentLocale();
  if (format.pluralRules) {
    return stringWithFormat(format.pluralRules->format, isolated, &locale,
                            format.pluralRules.get());
  }
  return stringWithFormat(format, isolated, &locale);
}

namespace {

// The length of the well-formed UTF-8 sequence at the start of `bytes`, or 0 when it starts with
// an ill-formed one; then `bad` is the length of that ill-formed sequence's maximal subpart (the
// longest prefix of a well-formed sequence, at least one byte), the unit that gets one U+FFFD.
std::size_t wellFormedLength(std::string_view bytes, std::size_t& bad) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  unsigned char lead = byte(0);
  bad = 1;
  if (lead < 0x80) return 1;
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range; later ones are 80..BF
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) return 0;
    unsigned char c = byte(i);
    if (i == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xBF)) return 0;
    bad = i + 1;
  }
  return length;
}

// Where the first byte outside ASCII is, or the size when there is none: eight bytes at a time.
std::size_t firstNonASCII(std::string_view text) {
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if (word & 0x8080808080808080u) break;
  }
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  return i;
}

}  // namespace

bool NSString::isValidUTF8(std::string_view bytes) {
  // From one sequence outside ASCII to the next, the ASCII between them eight bytes at a time: a
  // name with an accent or two is checked at the accents.
  std::size_t bad = 0;
  for (std::size_t i = firstNonASCII(bytes); i < bytes.size();) {
    std::size_t n = wellFormedLength(bytes.substr(i), bad);
    if (n == 0) return false;
    i += n;
    i += firstNonASCII(bytes.substr(i));
  }
  return true;
}

void NSString::forEachUTF8Run(std::string_view bytes,
                              const std::function<void(std::string_view, std::size_t)>& visit) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t start = i, bad = 0, n;
    while (i < bytes.size() && (n = wellFormedLength(bytes.substr(i), bad)) > 0) i += n;
    if (i > start) visit(bytes.substr(start, i - start), 0);
    start = i;
    std::size_t subparts = 0;
    while (i < bytes.size() && wellFormedLength(bytes.substr(i), bad) == 0) {
      i += bad;
      ++subparts;
    }
    if (i > start) visit(bytes.substr(start, i - start), subparts);
  }
}

void NSString::appendReplacingInvalidUTF8(std::string& out, std::string_view bytes) {
  if (isValidUTF8(bytes)) {
    out += bytes;
    return;
  }
  forEachUTF8Run(bytes, [&](std::string_view run, std::size_t invalidSubparts) {
    if (invalidSubparts == 0) {
      out += run;
    } else {
      for (std::size_t k = 0; k < invalidSubparts; ++k) out += "\xEF\xBF\xBD";  // U+FFFD
    }
  });
}
