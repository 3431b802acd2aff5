// shellQuote and normalise on any bytes: the quoted text is valid UTF-8 and, unquoted by POSIX
// rules (single quotes, backslashes, and "$(printf '\ooo...')" substitutions), gives back the
// input; normalise removes at most one trailing "/".
#include <cstdint>
#include <cstdlib>
#include <string>

#include "text/PathText.h"

namespace {

// The bytes that "$(printf '...')" gives, for a format of octal escapes only.
bool printfOctal(const std::string& text, std::size_t& i, std::string& word) {
  static const std::string open = "\"$(printf '", close = "')\"";
  if (text.compare(i, open.size(), open) != 0) return false;
  i += open.size();
  bool any = false;
  while (i + 4 <= text.size() && text[i] == '\\') {
    int value = 0;
    for (std::size_t k = 1; k <= 3; ++k) {
      char d = text[i + k];
      if (d < '0' || d > '7') return false;
      value = value * 8 + (d - '0');
    }
    if (value > 255 || value == '\n') return false;  // a trailing line feed would be lost
    word.push_back(static_cast<char>(value));
    i += 4;
    any = true;
  }
  if (!any || text.compare(i, close.size(), close) != 0) return false;
  i += close.size() - 1;
  return true;
}

// The word a POSIX shell reads from text made of single-quoted runs, backslash-escaped
// characters, printf substitutions and plain characters.
bool unquote(const std::string& text, std::string& word) {
  word.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') {
      if (!printfOctal(text, i, word)) return false;
    } else if (c == '\'') {
      std::size_t end = text.find('\'', i + 1);
      if (end == std::string::npos) return false;
      word.append(text, i + 1, end - i - 1);
      i = end;
    } else if (c == '\\') {
      if (++i >= text.size()) return false;
      word.push_back(text[i]);
    } else {
      word.push_back(c);
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path(reinterpret_cast<const char*>(data), size);
  std::string quoted = shellQuote(path), word;
  if (!unquote(quoted, word) || word != path) std::abort();
  if (!isValidUTF8(quoted)) std::abort();
  bool delimited = (quoted.front() == '\'' || quoted.front() == '"') &&
                   (quoted.back() == '\'' || quoted.back() == '"');
  if (quoted != path && !delimited) std::abort();
  std::string shown = replacingInvalidUTF8(path);
  if (!isValidUTF8(shown) || (isValidUTF8(path) && shown != path)) std::abort();

  std::string_view normal = normalise(path);
  bool stripped = normal.size() + 1 == path.size() && path.back() == '/' &&
                  path.compare(0, normal.size(), normal) == 0;
  if (normal != path && !stripped) std::abort();
  if (path == "/" && normal != "/") std::abort();
  return 0;
}
