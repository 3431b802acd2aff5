// shellQuote and normalise on any bytes: the quoted text, unquoted by POSIX single-quote rules,
// gives back the input; normalise removes at most one trailing "/".
#include <cstdint>
#include <cstdlib>
#include <string>

#include "text/PathText.h"

namespace {

// The word a POSIX shell reads from text made of single-quoted runs, backslash-escaped
// characters and plain characters.
bool unquote(const std::string& text, std::string& word) {
  word.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\'') {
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
  if (quoted != path && (quoted.front() != '\'' || quoted.back() != '\'')) std::abort();

  std::string_view normal = normalise(path);
  bool stripped = normal.size() + 1 == path.size() && path.back() == '/' &&
                  path.compare(0, normal.size(), normal) == 0;
  if (normal != path && !stripped) std::abort();
  if (path == "/" && normal != "/") std::abort();
  return 0;
}
