#include "text/PathText.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <array>
#include <memory>

namespace {

// Every code point outside ASCII is unsafe, so the code-point test is a byte test: a byte of a
// multi-byte sequence, valid or not, is never in the table.
constexpr std::array<bool, 256> makeSafeTable() {
  std::array<bool, 256> table{};
  for (char c : std::string_view("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                 "0123456789/._-+=:,@%")) {
    table[static_cast<unsigned char>(c)] = true;
  }
  return table;
}
constexpr std::array<bool, 256> kSafe = makeSafeTable();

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

void appendShellQuoted(std::string& out, std::string_view path) {
  if (path.empty()) {
    out += "''";
    return;
  }
  bool safe = true;
  for (unsigned char c : path) {
    if (!kSafe[c]) {
      safe = false;
      break;
    }
  }
  if (safe) {
    out += path;
    return;
  }
  out.push_back('\'');
  std::size_t start = 0;
  for (std::size_t quote = path.find('\''); quote != std::string_view::npos;
       quote = path.find('\'', start)) {
    out.append(path.substr(start, quote - start));
    out += "'\\''";
    start = quote + 1;
  }
  out.append(path.substr(start));
  out.push_back('\'');
}

std::string shellQuote(std::string_view path) {
  std::string quoted;
  quoted.reserve(path.size() + 2);
  appendShellQuoted(quoted, path);
  return quoted;
}

std::string normalise(std::string path) {
  // The common case never reaches ICU: without a trailing "/" there is nothing to remove.
  if (path.size() < 2 || path.back() != '/') return path;
  icu::BreakIterator* breaks = characterBreaks();
  if (!breaks) return path;
  UErrorCode status = U_ZERO_ERROR;
  UText text = UTEXT_INITIALIZER;
  utext_openUTF8(&text, path.data(), static_cast<int64_t>(path.size()), &status);
  if (U_FAILURE(status)) return path;
  breaks->setText(&text, status);
  int32_t lastStart = U_SUCCESS(status) ? breaks->preceding(static_cast<int32_t>(path.size()))
                                        : icu::BreakIterator::DONE;
  // Strip only when the last character is the lone "/" and at least one character precedes it.
  bool strip = lastStart == static_cast<int32_t>(path.size()) - 1 && lastStart > 0;
  breaks->setText(icu::UnicodeString());
  utext_close(&text);
  if (strip) path.pop_back();
  return path;
}
