/*
 * Turns the raw bytes of a strings table into a map of UTF-8 keys and values, in two stages. The
 * bytes are first converted to UTF-16 text, with the encoding picked from the byte-order mark, and
 * a single-pass parser then walks that text with one shared position that only moves forward.
 * Failure at either stage discards everything read so far, so callers get a whole table or
 * nothing.
 */
#include "platform/foundation/StringsFile.h"

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <memory>

namespace {

// Decodes the file strictly: any ill-formed sequence makes the whole file unreadable.
std::optional<icu::UnicodeString> decode(std::string_view bytes) {
  const char* charset = "UTF-8";
  // Comparing a clamped substring keeps this in bounds for input shorter than the mark.
  auto has = [&](std::string_view bom) { return bytes.substr(0, bom.size()) == bom; };
  if (has("\xEF\xBB\xBF")) {
    bytes.remove_prefix(3);
  } else if (has("\xFF\xFE")) {
    charset = "UTF-16LE";
    bytes.remove_prefix(2);
  } else if (has("\xFE\xFF")) {
    charset = "UTF-16BE";
    bytes.remove_prefix(2);
  }
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(charset, &status),
                                                               &ucnv_close);
  if (U_FAILURE(status)) return std::nullopt;
  // ICU's default callback substitutes U+FFFD for bad sequences; the stop callback turns them into
  // an error status instead.
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return std::nullopt;
  icu::UnicodeString text;
  // UTF-8 and UTF-16 never decode to more UTF-16 units than they have bytes, and one more leaves
  // room for the terminator: 5 ASCII bytes give a capacity of 6.
  int32_t capacity = static_cast<int32_t>(bytes.size()) + 1;
  if (bytes.size() > 64u * 1024 * 1024) return std::nullopt;
  char16_t* buffer = text.getBuffer(capacity);
  int32_t length = ucnv_toUChars(converter.get(), buffer, capacity, bytes.data(),
                                 static_cast<int32_t>(bytes.size()), &status);
  // The buffer must be released before the string is usable again, on failure too, where the
  // length is set to 0.
  text.releaseBuffer(U_SUCCESS(status) ? length : 0);
  if (U_FAILURE(status)) return std::nullopt;
  return text;
}

class Parser {
 public:
  explicit Parser(const icu::UnicodeString& text) : text_(text) {}

  // Input with no entries gives an empty table, and a repeated key keeps its last value.
  std::optional<StringsTable> parse() {
    StringsTable table;
    while (true) {
      if (!skipSpace()) return std::nullopt;
      if (atEnd()) return table;
      std::string key, value;
      if (!readString(key) || !skipSpace()) return std::nullopt;
      if (peek() == u';') {  // "key"; stands for "key" = "key";
        ++pos_;
        table[key] = key;
        continue;
      }
      if (peek() != u'=') return std::nullopt;
      ++pos_;
      if (!skipSpace() || !readString(value) || !skipSpace()) return std::nullopt;
      if (peek() != u';') return std::nullopt;
      ++pos_;
      table[std::move(key)] = std::move(value);
    }
  }

 private:
  bool atEnd() const { return pos_ >= text_.length(); }
  // Yields NUL at the end, so the punctuation checks in parse() fail there without a bounds test
  // of their own.
  char16_t peek() const { return atEnd() ? u'\0' : text_.charAt(pos_); }
  char16_t at(int32_t i) const { return i < text_.length() ? text_.charAt(i) : u'\0'; }

  // Skips white space and comments; false for an unterminated block comment.
  bool skipSpace() {
    while (!atEnd()) {
      char16_t c = peek();
      if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v' ||
          c == 0xFEFF) {
        ++pos_;
      } else if (c == u'/' && at(pos_ + 1) == u'*') {
        int32_t end = text_.indexOf(u"*/", 2, pos_ + 2);
        if (end < 0) return false;
        pos_ = end + 2;
      } else if (c == u'/' && at(pos_ + 1) == u'/') {
        while (!atEnd() && peek() != u'\n') ++pos_;
      } else {
        break;
      }
    }
    return true;
  }

  static int hexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
  }

  // Reads a quoted string at the current position; out is written only on success.
  bool readString(std::string& out) {
    if (peek() != u'"') return false;
    ++pos_;
    icu::UnicodeString value;
    while (true) {
      if (atEnd()) return false;
      char16_t c = text_.charAt(pos_++);
      if (c == u'"') break;
      if (c != u'\\') {
        value.append(c);
        continue;
      }
      if (atEnd()) return false;
      char16_t e = text_.charAt(pos_++);
      switch (e) {
        case u'n':
          value.append(u'\n');
          break;
        case u't':
          value.append(u'\t');
          break;
        case u'r':
          value.append(u'\r');
          break;
        case u'U':
        case u'u': {
          int code = 0;
          for (int k = 0; k < 4; ++k) {
            // Past the end at() gives NUL, which is no hex digit, so a truncated escape fails
            // here.
            int digit = hexValue(at(pos_));
            if (digit < 0) return false;
            // For \U0041 the code goes 0, 0, 4, 65, which is 'A'.
            code = code * 16 + digit;
            ++pos_;
          }
          // Collecting UTF-16 units lets two escapes form a surrogate pair: \UD83D\UDE00 becomes
          // one character in the UTF-8 conversion below.
          value.append(static_cast<char16_t>(code));
          break;
        }
        default:
          value.append(e);
          break;  // \" \\ and any other character stand for themselves
      }
    }
    out.clear();
    value.toUTF8String(out);
    return true;
  }

  // Held by reference, so the text must outlive the parser.
  const icu::UnicodeString& text_;
  int32_t pos_ = 0;
};

}  // namespace

std::optional<StringsTable> parseStringsFile(std::string_view bytes) {
  std::optional<icu::UnicodeString> text = decode(bytes);
  if (!text) return std::nullopt;
  return Parser(*text).parse();
}
