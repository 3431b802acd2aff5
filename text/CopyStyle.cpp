#include "text/CopyStyle.h"

#include <iterator>
#include <vector>

#include "platform/foundation/NSString.h"
#include "text/Localized.h"
#include "text/PathText.h"

namespace {

template <class Entry>
std::string join(const PathList& pathList, char separator, Entry entry) {
  std::string text;
  // Room for the paths, a separator each and two bytes to spare each (an ill-formed byte becomes
  // the three of U+FFFD): what is not used is never touched, and a text that fits is never moved.
  text.reserve(pathList.byteCountUpperBound() + 3 * pathList.size());
  bool first = true;
  for (std::string_view path : pathList) {
    if (!first) text.push_back(separator);
    first = false;
    entry(text, path);
  }
  return text;
}

std::string formatPaths(const PathList& pathList) {
  return join(pathList, '\n', [](std::string& out, std::string_view path) {
    appendReplacingInvalidUTF8(out, path);
  });
}

std::string formatShell(const PathList& pathList) {
  // Two reads of the paths: the first finds how each is written and so the text's exact length,
  // the second writes the words straight into the text, made once at that length (quotes inside
  // quoted paths take four bytes each: counted, they never make a text outgrow its room). Writing
  // through a pointer spares each byte the string's checks of its room and its size.
  const std::size_t count = pathList.size();
  std::vector<ShellWord::Form> forms(count);
  std::size_t bytes = count == 0 ? 0 : count - 1;
  for (std::size_t i = 0; i < count; ++i) {
    ShellWord word = shellWordOf(pathList[i]);
    forms[i] = word.form;
    bytes += word.size;
  }
  std::string text(bytes, ' ');  // the separators; every other byte is written over
  char* out = text.data();
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) ++out;
    out = writeShellWord(out, pathList[i], forms[i]);
  }
  return text;
}

std::string formatNames(const PathList& pathList) {
  return join(pathList, '\n', [](std::string& out, std::string_view path) {
    appendReplacingInvalidUTF8(out, NSString::lastPathComponent(path));
  });
}

// The styles, one row each. The submenu lists them in this order.
constexpr CopyStyle::Row kRows[] = {
    {CopyStyle::paths, "paths", "copyPlain:", "menu.paths", nullptr, true, formatPaths},
    {CopyStyle::shell, "shell", "copyShell:", "menu.shell", "style.shell.suffix", false,
     formatShell},
    {CopyStyle::names, "names", "copyNames:", "menu.names", "style.names.suffix", false,
     formatNames},
};

constexpr bool rowsFollowTheCases() {
  for (std::size_t i = 0; i < std::size(kRows); ++i) {
    if (kRows[i].style != static_cast<CopyStyle::Case>(i)) return false;
  }
  return std::size(kRows) == CopyStyle::names + 1;  // names: the last case
}
static_assert(rowsFollowTheCases(), "one row per case, in the order of the cases");

}  // namespace

std::span<const CopyStyle::Row> CopyStyle::rows() {
  return kRows;
}

std::string CopyStyle::suffix() const {
  const char* key = row().suffixKey;
  return key ? T(key) : std::string();
}
