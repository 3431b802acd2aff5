#include "text/PathText.h"

#include <algorithm>
#include <array>
#include <bit>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "platform/foundation/ByteSet.h"
#include "platform/foundation/NSString.h"

namespace {

// The code points a shell word needs no quotes for. Every code point outside ASCII is unsafe, so
// the code-point test is a byte test: a byte of a multi-byte sequence, valid or not, is never in
// the set.
constexpr ByteSet kShellSafe(
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+=:,@%");

// What the shell style needs to know of a path, found in one pass: whether every byte is in the
// safe set, whether all are ASCII (then the path is well-formed UTF-8), and how many single
// quotes it holds.
struct ShellScan {
  bool safe = true;
  bool ascii = true;
  std::size_t quotes = 0;
};

// The scan a byte at a time: paths shorter than one block, and machines without SSE2.
ShellScan scanBytes(std::string_view path) {
  ShellScan scan;
  for (char c : path) {
    auto b = static_cast<unsigned char>(c);
    scan.safe = scan.safe && kShellSafe.contains(b);
    scan.ascii = scan.ascii && b < 0x80;
    scan.quotes += c == '\'';
  }
  return scan;
}

#if defined(__SSE2__)
// The scan sixteen bytes at a time: the safe set is the ranges "+" to ":" (+,-./0-9:), "@" to
// "Z", "a" to "z", and the bytes "%", "=" and "_". A last, partial block is the path's last
// sixteen bytes, some of them seen before (which changes none of the answers): a copy of the tail
// into a padded buffer would be read back before its bytes could be, and stall every path.
ShellScan scanSixteen(std::string_view path) {
  if (path.size() < 16) return scanBytes(path);
  auto inRange = [](__m128i bytes, char low, char high) {
    __m128i offset = _mm_sub_epi8(bytes, _mm_set1_epi8(low));
    return _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(static_cast<char>(high - low))),
                          offset);
  };
  int unsafe = 0, high = 0;
  std::size_t quotes = 0;
  // `fresh`: the block's bytes not seen before, the last ones; only those count as quotes.
  auto block = [&](const char* at, int fresh) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    __m128i safe = _mm_or_si128(
        _mm_or_si128(inRange(bytes, '+', ':'), inRange(bytes, '@', 'Z')),
        _mm_or_si128(inRange(bytes, 'a', 'z'), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('%'))));
    safe = _mm_or_si128(safe, _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('=')),
                                           _mm_cmpeq_epi8(bytes, _mm_set1_epi8('_'))));
    unsafe |= _mm_movemask_epi8(safe) ^ 0xFFFF;
    high |= _mm_movemask_epi8(bytes);
    auto quoteBits =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\''))));
    quoteBits >>= 16 - fresh;
    if (quoteBits != 0) quotes += static_cast<std::size_t>(std::popcount(quoteBits));
  };
  std::size_t i = 0;
  for (; i + 16 <= path.size(); i += 16) block(path.data() + i, 16);
  if (i < path.size()) block(path.data() + path.size() - 16, static_cast<int>(path.size() - i));
  return {unsafe == 0, high == 0, quotes};
}

// The ranges and bytes above are the safe set, byte for byte (the ranges compare unsigned, as
// the blocks do).
constexpr bool blocksTestTheSafeSet() {
  auto inRange = [](unsigned char b, unsigned char low, unsigned char high) {
    return static_cast<unsigned char>(b - low) <= high - low;
  };
  for (int i = 0; i < 256; ++i) {
    auto b = static_cast<unsigned char>(i);
    bool safe = inRange(b, '+', ':') || inRange(b, '@', 'Z') || inRange(b, 'a', 'z') || b == '%' ||
                b == '=' || b == '_';
    if (safe != kShellSafe.contains(b)) return false;
  }
  return true;
}
static_assert(blocksTestTheSafeSet());
#else
ShellScan scanSixteen(std::string_view path) {
  return scanBytes(path);
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
#define TROVIK_SCAN_AVX2 1
// The safe set as two tables of sixteen entries, for the processor's byte shuffle to look up: a
// byte is safe when the entry of its low half and that of its high half share a bit. Each high
// half that holds safe bytes (2 to 7) has a bit of its own; the entry of a low half holds the bits
// of the high halves it makes a safe byte with. Bytes from 0x80 on have no bit.
struct NibbleTables {
  std::array<std::uint8_t, 16> low{}, high{};
};
constexpr NibbleTables kShellSafeNibbles = [] {
  NibbleTables tables;
  for (int h = 2; h <= 7; ++h) {
    tables.high[h] = static_cast<std::uint8_t>(1 << (h - 2));
    for (int l = 0; l < 16; ++l) {
      if (kShellSafe.contains(static_cast<unsigned char>(h << 4 | l))) {
        tables.low[l] = static_cast<std::uint8_t>(tables.low[l] | tables.high[h]);
      }
    }
  }
  return tables;
}();
constexpr bool nibblesTestTheSafeSet() {
  for (int i = 0; i < 256; ++i) {
    bool safe = (kShellSafeNibbles.low[i & 15] & kShellSafeNibbles.high[i >> 4]) != 0;
    if (safe != kShellSafe.contains(static_cast<unsigned char>(i))) return false;
  }
  return true;
}
static_assert(nibblesTestTheSafeSet());

// The scan thirty-two bytes at a time, with one table look-up for the safe set: a quarter of the
// work of the blocks above for a path of some sixty bytes. A last, partial block is the path's
// last thirty-two bytes, as above. Only called where the processor has AVX2 (every x86-64
// processor since 2013), which the build does not assume.
__attribute__((target("avx2,popcnt"))) ShellScan scanThirtyTwo(std::string_view path) {
  const __m256i low = _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(kShellSafeNibbles.low.data())));
  const __m256i high = _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(kShellSafeNibbles.high.data())));
  const __m256i nibble = _mm256_set1_epi8(0x0F), quote = _mm256_set1_epi8('\'');
  unsigned unsafe = 0, nonASCII = 0;
  std::size_t quotes = 0;
  for (std::size_t i = 0; i < path.size(); i += 32) {
    // A last, partial block is the last 32 bytes: its `stale` first ones, seen before, are not
    // counted again as quotes.
    bool whole = i + 32 <= path.size();
    const char* at = whole ? path.data() + i : path.data() + path.size() - 32;
    int stale = whole ? 0 : static_cast<int>(i + 32 - path.size());
    __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    __m256i lows = _mm256_shuffle_epi8(low, _mm256_and_si256(bytes, nibble));
    __m256i highs =
        _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble));
    __m256i unsafeBytes = _mm256_cmpeq_epi8(_mm256_and_si256(lows, highs), _mm256_setzero_si256());
    unsafe |= static_cast<unsigned>(_mm256_movemask_epi8(unsafeBytes));
    nonASCII |= static_cast<unsigned>(_mm256_movemask_epi8(bytes));
    auto quoteBits = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, quote)));
    quotes += static_cast<std::size_t>(std::popcount(quoteBits >> stale));
  }
  return {unsafe == 0, nonASCII == 0, quotes};
}
#endif

// The scan in the widest blocks the processor has: thirty-two bytes for paths as long as one.
ShellScan scanForShell(std::string_view path) {
#if defined(TROVIK_SCAN_AVX2)
  static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
  if (avx2 && path.size() >= 32) return scanThirtyTwo(path);
#endif
  return scanSixteen(path);
}

// Writes the quoted run of well-formed text, each single quote written as '\''; returns the end.
char* writeSingleQuoted(char* out, std::string_view text) {
  *out++ = '\'';
  for (std::size_t quote; (quote = text.find('\'')) != std::string_view::npos;) {
    out = std::copy_n(text.data(), quote, out);
    out = std::copy_n("'\\''", 4, out);
    text.remove_prefix(quote + 1);
  }
  out = std::copy_n(text.data(), text.size(), out);
  *out++ = '\'';
  return out;
}

void appendSingleQuoted(std::string& out, std::string_view text) {
  std::size_t quotes = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\''));
  std::size_t at = out.size();
  out.resize(at + text.size() + 2 + 3 * quotes);
  writeSingleQuoted(out.data() + at, text);
}

// A word with bytes that are not UTF-8, appended: rare, and made in a string of its own.
void appendPrintfRuns(std::string& out, std::string_view path) {
  // Bytes that are not UTF-8 cannot sit in the text as they are (the text is Unicode), so each run
  // of them becomes a command substitution that prints those bytes. printf's octal escapes are
  // read by every POSIX shell's printf, unlike $'...' (not in dash), and a substitution inside
  // double quotes is neither split nor globbed. None of these bytes is a line feed, the one byte a
  // substitution would drop at its end.
  NSString::forEachUTF8Run(path, [&](std::string_view run, std::size_t invalidSubparts) {
    if (invalidSubparts == 0) {
      appendSingleQuoted(out, run);
      return;
    }
    out += "\"$(printf '";
    for (char c : run) {
      auto b = static_cast<unsigned char>(c);
      out.push_back('\\');
      out.push_back(static_cast<char>('0' + (b >> 6)));
      out.push_back(static_cast<char>('0' + ((b >> 3) & 7)));
      out.push_back(static_cast<char>('0' + (b & 7)));
    }
    out += "')\"";
  });
}

// How the path is written as a shell word, and what its scan found (nothing, for an empty path).
struct Classified {
  ShellWord::Form form;
  ShellScan scan;
};
Classified classify(std::string_view path) {
  if (path.empty()) return {ShellWord::quoted, {}};
  ShellScan scan = scanForShell(path);
  if (scan.safe) return {ShellWord::bare, scan};
  if (scan.ascii || NSString::isValidUTF8(path)) {
    return {scan.quotes == 0 ? ShellWord::quoted : ShellWord::quotedWithQuotes, scan};
  }
  return {ShellWord::printfRuns, scan};
}

}  // namespace

bool isValidUTF8(std::string_view text) {
  return NSString::isValidUTF8(text);
}

void appendReplacingInvalidUTF8(std::string& out, std::string_view text) {
  NSString::appendReplacingInvalidUTF8(out, text);
}

std::string replacingInvalidUTF8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendReplacingInvalidUTF8(out, text);
  return out;
}

ShellWord shellWordOf(std::string_view path) {
  auto [form, scan] = classify(path);
  switch (form) {
    case ShellWord::bare:
      return {form, path.size()};
    case ShellWord::quoted:
      return {form, path.size() + 2};
    case ShellWord::quotedWithQuotes:
      return {form, path.size() + 2 + 3 * scan.quotes};
    case ShellWord::printfRuns:
      break;
  }
  // Rare enough to be measured by writing it.
  std::string word;
  appendPrintfRuns(word, path);
  return {ShellWord::printfRuns, word.size()};
}

char* writeShellWord(char* out, std::string_view path, ShellWord::Form form) {
  switch (form) {
    case ShellWord::bare:
      return std::copy_n(path.data(), path.size(), out);
    case ShellWord::quoted:
      *out++ = '\'';
      out = std::copy_n(path.data(), path.size(), out);
      *out++ = '\'';
      return out;
    case ShellWord::quotedWithQuotes:
      return writeSingleQuoted(out, path);
    case ShellWord::printfRuns:
      break;
  }
  std::string word;
  appendPrintfRuns(word, path);
  return std::copy(word.begin(), word.end(), out);
}

void appendShellQuoted(std::string& out, std::string_view path) {
  // A word of bytes that are not UTF-8 is measured by writing it: a single word is written at once.
  auto [form, scan] = classify(path);
  if (form == ShellWord::printfRuns) {
    appendPrintfRuns(out, path);
    return;
  }
  std::size_t at = out.size();
  out.resize(at + path.size() + (form == ShellWord::bare ? 0 : 2 + 3 * scan.quotes));
  writeShellWord(out.data() + at, path, form);
}

std::string shellQuote(std::string_view path) {
  std::string quoted;
  quoted.reserve(path.size() + 2);
  appendShellQuoted(quoted, path);
  return quoted;
}

std::string_view normaliseEndingInSlash(std::string_view path) {
  // Strip only when the last character is the lone "/" and at least one character precedes it.
  NSRange last = NSString::rangeOfComposedCharacterSequenceAtIndex(path, path.size() - 1);
  if (last.length == 1 && last.location > 0) path.remove_suffix(1);
  return path;
}
