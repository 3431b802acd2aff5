#include "platform/foundation/NSURL.h"

#include <unistd.h>

#include <array>
#include <cctype>
#include <climits>
#include <string>

namespace {

// Characters left as they are in a file URL's path; everything else is percent-encoded.
constexpr std::array<bool, 256> makePathSafeTable() {
  std::array<bool, 256> table{};
  for (char c : std::string_view("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                                 "-._~/!$&'()*+,=:@")) {
    table[static_cast<unsigned char>(c)] = true;
  }
  return table;
}
constexpr std::array<bool, 256> kPathSafe = makePathSafeTable();

void appendPercentEncodedPath(std::string& out, std::string_view path) {
  static const char hex[] = "0123456789ABCDEF";
  std::size_t start = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    auto c = static_cast<unsigned char>(path[i]);
    if (kPathSafe[c]) continue;
    out.append(path.data() + start, i - start);
    const char escape[3] = {'%', hex[c >> 4], hex[c & 15]};
    out.append(escape, 3);
    start = i + 1;
  }
  out.append(path.data() + start, path.size() - start);
}

std::string percentEncodePath(std::string_view path) {
  std::string out;
  out.reserve(path.size() + 16);
  appendPercentEncodedPath(out, path);
  return out;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path part up to any query or fragment, with percent escapes decoded: runs of ordinary
// characters are copied whole.
std::string decodePath(std::string_view text) {
  std::size_t end = text.size();
  std::size_t firstPercent = std::string_view::npos;
  for (std::size_t i = 0; i < end; ++i) {
    char c = text[i];
    if (c == '?' || c == '#') {
      end = i;
    } else if (c == '%' && firstPercent == std::string_view::npos) {
      firstPercent = i;
    }
  }
  text = text.substr(0, end);
  if (firstPercent == std::string_view::npos || firstPercent >= end) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (std::size_t percent = firstPercent; percent != std::string_view::npos;
       percent = text.find('%', percent + 1)) {
    if (percent + 2 >= text.size()) break;
    int hi = hexDigit(text[percent + 1]), lo = hexDigit(text[percent + 2]);
    if (hi < 0 || lo < 0) continue;
    out.append(text.data() + start, percent - start);
    out.push_back(static_cast<char>(hi * 16 + lo));
    start = percent + 3;
    percent += 2;
  }
  out.append(text.data() + start, text.size() - start);
  return out;
}

bool isUrlCharacter(unsigned char c) {
  static const std::string_view allowed = "-._~:/?#[]@!$&'()*+,;=%";
  return std::isalnum(c) || allowed.find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

NSURL NSURL::fileURLWithPath(std::string_view path, bool isDirectory) {
  std::string text = "file://";
  text.reserve(path.size() + 24);
  if (path.empty() || path.front() != '/') {
    char buffer[PATH_MAX];
    std::string cwd = getcwd(buffer, sizeof buffer) ? buffer : "/";
    if (cwd.back() != '/') cwd.push_back('/');
    appendPercentEncodedPath(text, cwd);
  }
  appendPercentEncodedPath(text, path);
  if (isDirectory && text.back() != '/') text.push_back('/');
  return NSURL(std::move(text));
}

std::optional<NSURL> NSURL::URLWithString(std::string_view text) {
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 ||
      !std::isalpha(static_cast<unsigned char>(text[0])))
    return std::nullopt;
  for (std::size_t i = 0; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (!isUrlCharacter(c)) return std::nullopt;
    if (c == '%' &&
        (i + 2 >= text.size() || hexDigit(text[i + 1]) < 0 || hexDigit(text[i + 2]) < 0))
      return std::nullopt;
  }
  return NSURL(std::string(text));
}

std::string NSURL::scheme() const {
  return text_.substr(0, text_.find(':'));
}

bool NSURL::isFileURL() const {
  return text_.rfind("file://", 0) == 0;
}

bool NSURL::hasDirectoryPath() const {
  return !text_.empty() && text_.back() == '/';
}

std::string NSURL::path() const {
  std::string_view rest(text_);
  rest.remove_prefix(std::min(rest.size(), rest.find(':') + 1));
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    std::size_t slash = rest.find('/');
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  } else if (rest.empty() || rest.front() != '/') {
    return {};
  }
  std::string decoded = decodePath(rest);
  while (decoded.size() > 1 && decoded.back() == '/') decoded.pop_back();
  return decoded;
}

NSURL NSURL::URLByAppendingPathComponent(std::string_view component) const {
  std::string text = text_;
  if (!hasDirectoryPath()) text.push_back('/');
  while (!component.empty() && component.front() == '/') component.remove_prefix(1);
  text.append(percentEncodePath(component));
  return NSURL(std::move(text));
}

NSURL NSURL::URLByDeletingLastPathComponent() const {
  std::string text = text_;
  std::size_t pathStart = scheme().size() + 1;
  if (text.compare(pathStart, 2, "//") == 0) pathStart = text.find('/', pathStart + 2);
  if (pathStart == std::string::npos) return *this;
  while (text.size() > pathStart + 1 && text.back() == '/') text.pop_back();
  std::size_t slash = text.rfind('/');
  if (slash == std::string::npos || slash < pathStart) return *this;
  text.resize(slash + 1);
  return NSURL(std::move(text));
}
