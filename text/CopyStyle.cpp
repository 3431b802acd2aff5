#include "text/CopyStyle.h"

#include <cstring>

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

}  // namespace

std::string CopyStyle::format(const PathList& pathList) const {
  switch (case_) {
    case paths:
      return join(pathList, '\n', [](std::string& out, std::string_view path) {
        appendReplacingInvalidUTF8(out, path);
      });
    case shell:
      return join(
          pathList, ' ',
          [](std::string& out, std::string_view path) { appendShellQuoted(out, path); },
          3 * singleQuotes(pathList));
    case names:
      return join(pathList, '\n', [](std::string& out, std::string_view path) {
        appendReplacingInvalidUTF8(out, NSString::lastPathComponent(path));
      });
  }
  return {};
}

std::string CopyStyle::suffix() const {
  switch (case_) {
    case paths:
      return {};
    case shell:
      return T("style.shell.suffix");
    case names:
      return T("style.names.suffix");
  }
  return {};
}
