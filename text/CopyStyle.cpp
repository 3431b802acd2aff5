#include "text/CopyStyle.h"

#include "platform/foundation/NSString.h"
#include "text/Localized.h"
#include "text/PathText.h"

namespace {

template <class Entry>
std::string join(std::span<const std::string> pathList, char separator, Entry entry) {
  std::string text;
  std::size_t size = 0;
  for (const std::string& path : pathList) size += path.size() + 3;
  text.reserve(size);
  bool first = true;
  for (const std::string& path : pathList) {
    if (!first) text.push_back(separator);
    first = false;
    entry(text, path);
  }
  return text;
}

}  // namespace

std::string CopyStyle::format(std::span<const std::string> pathList) const {
  switch (case_) {
    case paths:
      return join(pathList, '\n', [](std::string& out, const std::string& path) { out += path; });
    case shell:
      return join(pathList, ' ',
                  [](std::string& out, const std::string& path) { appendShellQuoted(out, path); });
    case names:
      return join(pathList, '\n', [](std::string& out, const std::string& path) {
        out += NSString::lastPathComponent(path);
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
