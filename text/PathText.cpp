#include "text/PathText.h"

#include <array>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/foundation/NSString.h"

namespace {

// Every code point outside ASCII is unsafe, so the code-point test is a byte test: a byte of a
// multi-byte sequence, valid or not, is never in the table.
constexpr std::array<bool, 256> makeSafeTable() {
  std::array<bool, 256> table{};
  for (char c : std::string_view("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                 "0123456789/._-+=:,@%")) {
    table[static_cast<unsigned char>(c)] = true;
  }
  return table;
}
constexpr std::array<bool, 256> kSafe = makeSafeTable();

#if defined(__SSE2__)
// Whether all 16 bytes at `p` are in the safe set, sixteen at a time: the set is the ranges
// "+" to ":" (+,-./0-9:), "@" to "Z", "a" to "z", and the bytes "%", "=" and "_".
bool sixteenSafe(const char* p) {
  __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  auto inRange = [&](char low, char high) {
    __m128i offset = _mm_sub_epi8(bytes, _mm_set1_epi8(low));
    return _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(static_cast<char>(high - low))),
                          offset);
  };
  __m128i safe =
      _mm_or_si128(_mm_or_si128(inRange('+', ':'), inRange('@', 'Z')),
                   _mm_or_si128(inRange('a', 'z'), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('%'))));
  safe = _mm_or_si128(safe, _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('=')),
                                         _mm_cmpeq_epi8(bytes, _mm_set1_epi8('_'))));
  return _mm_movemask_epi8(safe) == 0xFFFF;
}
#endif

// Whether every byte of the path is in the safe set.
bool isShellSafe(std::string_view path) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= path.size(); i += 16) {
    if (!sixteenSafe(path.data() + i)) return false;
  }
#endif
  for (; i < path.size(); ++i) {
    if (!kSafe[static_cast<unsigned char>(path[i])]) return false;
  }
  return true;
}

// The length of the well-formed UTF-8 sequence at the start of `bytes`, or 0 when it starts with
// an ill-formed one; then `bad` is the length of that ill-formed sequence's maximal subpart (the
// longest prefix of a well-formed sequence, at least one byte), the unit that gets one U+FFFD.
std::size_t wellFormedLength(std::string_view bytes, std::size_t& bad) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  unsigned char lead = byte(0);
  bad = 1;
  if (lead < 0x80) return 1;
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range; later ones are 80..BF
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) return 0;
    unsigned char c = byte(i);
    if (i == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xBF)) return 0;
    bad = i + 1;
  }
  return length;
}

// Calls `valid` with each longest run of well-formed UTF-8 and `invalid` with each longest run of
// ill-formed sequences, given as the count of their maximal subparts, in order.
template <class Valid, class Invalid>
void splitUTF8(std::string_view text, Valid valid, Invalid invalid) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t start = i, bad = 0;
    std::size_t n;
    while (i < text.size() && (n = wellFormedLength(text.substr(i), bad)) > 0) i += n;
    if (i > start) valid(text.substr(start, i - start));
    start = i;
    std::size_t subparts = 0;
    while (i < text.size() && wellFormedLength(text.substr(i), bad) == 0) {
      i += bad;
      ++subparts;
    }
    if (i > start) invalid(text.substr(start, i - start), subparts);
  }
}

bool isASCII(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The quoted run of well-formed text: each single quote written as '\''.
void appendSingleQuoted(std::string& out, std::string_view text) {
  out.push_back('\'');
  std::size_t start = 0;
  for (std::size_t quote = text.find('\''); quote != std::string_view::npos;
       quote = text.find('\'', start)) {
    out.append(text.substr(start, quote - start));
    out += "'\\''";
    start = quote + 1;
  }
  out.append(text.substr(start));
  out.push_back('\'');
}

}  // namespace

bool isValidUTF8(std::string_view text) {
  if (isASCII(text)) return true;
  std::size_t bad = 0;
  for (std::size_t i = 0, n; i < text.size(); i += n) {
    if ((n = wellFormedLength(text.substr(i), bad)) == 0) return false;
  }
  return true;
}

void appendReplacingInvalidUTF8(std::string& out, std::string_view text) {
  if (isValidUTF8(text)) {
    out += text;
    return;
  }
  splitUTF8(
      text, [&](std::string_view valid) { out += valid; },
      [&](std::string_view, std::size_t subparts) {
        for (std::size_t i = 0; i < subparts; ++i) out += "\xEF\xBF\xBD";  // U+FFFD
      });
}

std::string replacingInvalidUTF8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendReplacingInvalidUTF8(out, text);
  return out;
}

void appendShellQuoted(std::string& out, std::string_view path) {
  if (path.empty()) {
    out += "''";
    return;
  }
  if (isShellSafe(path)) {
    out += path;
    return;
  }
  if (isValidUTF8(path)) {
    appendSingleQuoted(out, path);
    return;
  }
  // Bytes that are not UTF-8 cannot sit in the text as they are (the text is Unicode), so each run
  // of them becomes a command substitution that prints those bytes. printf's octal escapes are
  // read by every POSIX shell's printf, unlike $'...' (not in dash), and a substitution inside
  // double quotes is neither split nor globbed. None of these bytes is a line feed, the one byte a
  // substitution would drop at its end.
  splitUTF8(
      path, [&](std::string_view valid) { appendSingleQuoted(out, valid); },
      [&](std::string_view invalid, std::size_t) {
        out += "\"$(printf '";
        for (char c : invalid) {
          auto b = static_cast<unsigned char>(c);
          out.push_back('\\');
          out.push_back(static_cast<char>('0' + (b >> 6)));
          out.push_back(static_cast<char>('0' + ((b >> 3) & 7)));
          out.push_back(static_cast<char>('0' + (b & 7)));
        }
        out += "')\"";
      });
}

std::string shellQuote(std::string_view path) {
  std::string quoted;
  quoted.reserve(path.size() + 2);
  appendShellQuoted(quoted, path);
  return quoted;
}

std::string_view normalise(std::string_view path) {
  // The common case never asks for characters: without a trailing "/" there is nothing to remove.
  if (path.size() < 2 || path.back() != '/') return path;
  // Strip only when the last character is the lone "/" and at least one character precedes it.
  NSRange last = NSString::rangeOfComposedCharacterSequenceAtIndex(path, path.size() - 1);
  if (last.length == 1 && last.location > 0) path.remove_suffix(1);
  return path;
}
