/*
 * Looks up the plugins' own texts in the table of rows built into the library. The two-argument
 * hostString() first finds the key's English row as the fallback, then tries the wanted languages
 * one after another; the other overload supplies the user's list. withThreeDots() is a separate
 * last step on a finished text.
 */
#include "host/plugins/common/HostStrings.h"

#include <glib.h>

namespace trovik_plugin {

namespace {

// Whether a name of g_get_language_names ("pt_BR", "de") names the localization LANGUAGE (its
// .lproj folder's name, where a region may follow a '-' or a '_').
bool names(std::string_view wanted, std::string_view language) {
  if (wanted.size() != language.size()) return false;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    char a = wanted[i] == '-' ? '_' : wanted[i];
    char b = language[i] == '-' ? '_' : language[i];
    if (a != b) return false;
  }
  return true;
}

}  // namespace

std::string hostString(std::string_view key, const char* const* languages) {
  // The first row with the key is taken as English without checking its language, so the table's
  // order matters.
  const HostStringsRow* english = nullptr;
  for (std::size_t i = 0; i < kHostStringsCount && !english; ++i) {
    if (kHostStrings[i].key == key) english = &kHostStrings[i];
  }
  if (!english) return std::string(key);
  // Languages are the outer loop, so the user's order wins over the table's: with "de", "fr"
  // wanted, a German row is chosen even if a French one stands before it.
  for (const char* const* wanted = languages; wanted && *wanted; ++wanted) {
    for (std::size_t i = 0; i < kHostStringsCount; ++i) {
      const HostStringsRow& row = kHostStrings[i];
      if (row.key == key && names(*wanted, row.language)) return row.text;
    }
  }
  return english->text;
}

std::string hostString(std::string_view key) {
  return hostString(key, g_get_language_names());
}

std::string withThreeDots(std::string text) {
  static constexpr std::string_view kEllipsis = "\u2026";
  // The ellipsis is three bytes in UTF-8, as are the dots, so at + 3 resumes just after the
  // replacement.
  for (std::size_t at = text.find(kEllipsis); at != std::string::npos;
       at = text.find(kEllipsis, at + 3)) {
    text.replace(at, kEllipsis.size(), "...");
  }
  return text;
}

}  // namespace trovik_plugin
