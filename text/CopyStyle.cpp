#include "text/CopyStyle.h"

#include <cstring>
#include <iterator>

#include "platform/foundation/NSString.h"
#include "text/Localized.h"
#include "text/PathText.h"

namespace {

// The single quotes in all the paths: each becomes four bytes in the shell style.
std::size_t singleQuotes(const PathList& pathList) {
  std::size_t count = 0;
  for (std::string_view path : pathList) {
    const char* end = path.data() + path.size();
    for (const char* p = path.data();
         (p = static_cast<const char*>(std::memchr(p, '\'', static_cast<std::size_t>(end - p))));
         ++p) {
      ++count;
    }
  }
  return count;
}

template <class Entry>
std::string join(const PathList& pathList, char separator, Entry entry, std::size_t extra = 0) {
  std::string text;
  // Room for the paths with two quotes and a separator each, and what the style says it adds: what
  // is not used is never touched, and a text that fits is never moved.
  text.reserve(pathList.byteCountUpperBound() + 3 * pathList.size() + extra);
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
  return join(
      pathList, ' ', [](std::string& out, std::string_view path) { appendShellQuoted(out, path); },
      3 * singleQuotes(pathList));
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
