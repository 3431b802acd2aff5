#include "text/CopyStyle.h"

#include "platform/foundation/NSString.h"
#include "text/Localized.h"
#include "text/PathText.h"

namespace {

template <class Entry>
std::string join(const PathList& pathList, char separator, Entry entry) {
  std::string text;
  // Room for the paths with two quotes and a separator each: what is not used is never touched.
  text.reserve(pathList.byteCountUpperBound() + 3 * pathList.size());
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
      return join(pathList, ' ',
                  [](std::string& out, std::string_view path) { appendShellQuoted(out, path); });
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
