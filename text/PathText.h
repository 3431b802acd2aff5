// The two string operations every collected path goes through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The path made safe to paste into a POSIX shell: unchanged when every code point is one of
// letters, digits and "/._-+=:,@%"; "''" when empty; otherwise the whole path in single quotes,
// with each single quote inside written as '\''. The result is always valid UTF-8 and a shell
// reads back the path's exact bytes: a path with bytes that are not UTF-8 (outside the safe set)
// is quoted in pieces, its UTF-8 runs as above and each run of other bytes as
// "$(printf '\ooo...')", one octal escape per byte, which dash, bash and zsh all read.
std::string shellQuote(std::string_view path);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF).
bool isValidUTF8(std::string_view text);

// The text with each ill-formed part replaced by U+FFFD: one U+FFFD for each maximal subpart of an
// ill-formed sequence (the longest start of a well-formed sequence, or else one byte), the
// practice Unicode recommends and ICU, Python and the WHATWG decoder follow. Valid UTF-8 comes
// back unchanged.
std::string replacingInvalidUTF8(std::string_view text);
void appendReplacingInvalidUTF8(std::string& out, std::string_view text);

// Appends shellQuote(path) to `out`, for building long texts without a string per path.
void appendShellQuoted(std::string& out, std::string_view path);

// shellQuote in two steps, for a long text that is made once at its exact length: how the path is
// written as a shell word, and the word's length in bytes, found in one read of the path; then
// the word written into room made for it.
struct ShellWord {
  enum Form : std::uint8_t {
    bare,              // every byte safe
    quoted,            // in single quotes
    quotedWithQuotes,  // in single quotes, each one inside written as '\''
    printfRuns,        // bytes that are not UTF-8 among others: quoted in pieces
  };
  Form form;
  std::size_t size;
};
ShellWord shellWordOf(std::string_view path);
// Writes the word at `out`, which has room for shellWordOf(path).size bytes, and returns the end
// of what it wrote. `form` must be shellWordOf(path).form.
char* writeShellWord(char* out, std::string_view path, ShellWord::Form form);

// normalise's work for a path of two bytes or more that ends in "/"; any other path is returned
// as it is without a call.
std::string_view normaliseEndingInSlash(std::string_view path);

// The path without one trailing "/" when it has at least two user-perceived characters (extended
// grapheme clusters) and the last of them is "/"; otherwise the path unchanged. "/" stays "/".
// The result is a prefix of the path given, so nothing is copied.
inline std::string_view normalise(std::string_view path) {
  if (path.size() < 2 || path.back() != '/') return path;
  return normaliseEndingInSlash(path);
}
