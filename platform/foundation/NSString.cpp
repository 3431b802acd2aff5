#include "platform/foundation/NSString.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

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

}  // namespace

std::string NSString::stringWithFormat(std::string_view format,
                                       std::span<const FormatArgument> arguments,
                                       const NSLocale* locale) {
  std::string out;
  out.reserve(format.size() + 32);
  std::size_t next = 0;  // the argument that the next non-positional directive takes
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

std::string NSString::localizedStringWithFormat(std::string_view format,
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
  return stringWithFormat(format, isolated, &locale);
}
