// The XML property-list encoding, read with expat (a streaming parser: nesting costs no stack) and
// written here. What the reader takes follows Python's plistlib, the peer the tests check against:
// any encoding XML declares or marks with a byte-order mark, line ends as XML normalises them, no
// entity declarations, integers in decimal or 0x-hexadecimal, dates "YYYY-MM-DDTHH:MM:SSZ" with
// trailing fields optional, data in base64.
#include <expat.h>
#include <locale.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/utf8.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/foundation/PropertyListCodecs.h"

namespace plist_codec {

namespace {

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar, and back.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  auto yoe = static_cast<unsigned>(y - era * 400);
  unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  auto doe = static_cast<unsigned>(z - era * 146097);
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

constexpr std::int64_t kReferenceDay = 11323;  // 2001-01-01

bool isXMLSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isXMLSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isXMLSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Number text as Python's int() and float() see it, which plistlib uses: a decimal digit of any
// script stands for its ASCII digit and any white space for a space, which is then trimmed; an
// underscore may stand between two digits (hexadecimal ones after "0x" included) and, in an
// integer, just after "0x". Anything else outside ASCII makes no number.
std::string numberText(std::string_view text, bool hexadecimal) {
  std::string ascii;
  ascii.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    UChar32 c = 0;
    U8_NEXT(text.data(), i, text.size(), c);
    bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0x85 || c == 0xA0 ||
                 c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
                 c == 0x202F || c == 0x205F || c == 0x3000;
    if (space) {
      ascii += ' ';
    } else if (c > 0 && c < 0x80) {
      ascii += static_cast<char>(c);
    } else if (c > 0 && u_charType(c) == U_DECIMAL_DIGIT_NUMBER) {
      ascii += static_cast<char>('0' + u_charDigitValue(c));
    } else {
      corrupt("a number with a character that is not a digit");
    }
  }
  std::size_t first = ascii.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  ascii = ascii.substr(first, ascii.find_last_not_of(' ') + 1 - first);
  if (ascii.find('_') == std::string::npos) return ascii;
  auto isDigit = [&](char c) {
    return (c >= '0' && c <= '9') ||
           (hexadecimal && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
  };
  std::string digits;
  for (std::size_t k = 0; k < ascii.size(); ++k) {
    if (ascii[k] != '_') {
      digits += ascii[k];
      continue;
    }
    bool afterPrefix = hexadecimal && k >= 2 && (ascii[k - 1] == 'x' || ascii[k - 1] == 'X') &&
                       ascii[k - 2] == '0';
    if (k == 0 || !(isDigit(ascii[k - 1]) || afterPrefix) || k + 1 == ascii.size() ||
        !isDigit(ascii[k + 1])) {
      corrupt("a number with a misplaced underscore");
    }
  }
  return digits;
}

// plistlib reads hexadecimal when the text begins with "0x"; a sign or space before it is taken
// here as well.
PlistValue parseInteger(std::string_view raw) {
  std::string_view start = trimmed(raw);
  if (!start.empty() && (start.front() == '-' || start.front() == '+')) start.remove_prefix(1);
  bool hexadecimal = start.size() >= 2 && start[0] == '0' && (start[1] == 'x' || start[1] == 'X');
  std::string ascii = numberText(raw, hexadecimal);
  std::string_view text = ascii;
  bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  int base = 10;
  if (hexadecimal) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty() || text.front() == '+' || text.front() == '-') {
    corrupt("an integer that is not a number");
  }
  std::size_t significant = text.find_first_not_of('0');
  std::string_view digits = significant == std::string_view::npos ? "0" : text.substr(significant);
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
  if (end != digits.data() + digits.size()) corrupt("an integer that is not a number");
  if (ec == std::errc::result_out_of_range) unsupported("an integer outside -2^63..2^64-1");
  if (ec != std::errc()) corrupt("an integer that is not a number");
  if (!negative) return PlistValue(magnitude);
  if (magnitude > std::uint64_t{1} << 63) unsupported("an integer below -2^63");
  return PlistValue(static_cast<std::int64_t>(0 - magnitude));
}

// Decimal text as Python's float() reads it, rounded to the nearest double: beyond the largest
// double it is an infinity, below the smallest it rounds towards zero; "inf", "infinity" and
// "nan" in any case.
double parseReal(std::string_view raw) {
  std::string ascii = numberText(raw, false);
  std::string_view text = ascii;
  bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  bool decimal = !text.empty() && text.find_first_not_of("0123456789.eE+-") == std::string::npos;
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || text.front() == '-' || text.front() == '+' ||
      end != text.data() + text.size() ||
      (ec != std::errc() && ec != std::errc::result_out_of_range) ||
      (!decimal && !std::isinf(value) && !std::isnan(value))) {
    corrupt("a real that is not a number");
  }
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves the value as it was; strtod gives the rounded one (an infinity, or zero
    // or the nearest denormal). The text is plain ASCII decimal, read in the C locale.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    std::string copy(text);
    value = strtod_l(copy.c_str(), nullptr, c);
  }
  return negative ? -value : value;
}

NSDate parseDate(std::string_view text) {
  // YYYY[-MM[-DD[THH[:MM[:SS]]]]]Z
  std::size_t at = 0;
  auto digits = [&](std::size_t count) -> int {
    int value = 0;
    for (std::size_t k = 0; k < count; ++k, ++at) {
      if (at >= text.size() || text[at] < '0' || text[at] > '9') corrupt("a bad date");
      value = value * 10 + (text[at] - '0');
    }
    return value;
  };
  auto next = [&](char c) {
    if (at < text.size() && text[at] == c) {
      ++at;
      return true;
    }
    return false;
  };
  int fields[6] = {0, 1, 1, 0, 0, 0};
  fields[0] = digits(4);
  const char separators[] = {'-', '-', 'T', ':', ':'};
  for (int k = 1; k < 6 && next(separators[k - 1]); ++k) fields[k] = digits(2);
  if (!next('Z')) corrupt("a bad date");
  if (at != text.size()) unsupported("text after a date");
  auto [year, month, day, hour, minute, second] = fields;
  static const int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (year < 1 || month < 1 || month > 12 || day < 1 ||
      day > kMonthDays[month - 1] + (month == 2 && leap) || hour > 23 || minute > 59 ||
      second > 59) {
    corrupt("a date that does not exist");
  }
  std::int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  return NSDate{
      static_cast<double>((days - kReferenceDay) * 86400 + hour * 3600 + minute * 60 + second)};
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Leniently, as plistlib does: characters outside the alphabet are skipped, and decoding ends at
// the padding.
NSData parseData(std::string_view text) {
  static const auto kValues = [] {
    std::array<int, 256> values;
    values.fill(-1);
    for (int k = 0; k < 64; ++k) values[static_cast<unsigned char>(kBase64[k])] = k;
    return values;
  }();
  NSData data;
  data.bytes.reserve(text.size() / 4 * 3);
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    int value = kValues[static_cast<unsigned char>(c)];
    if (value < 0) continue;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    if (++count == 4) {
      data.bytes.push_back(static_cast<char>(bits >> 16));
      data.bytes.push_back(static_cast<char>(bits >> 8));
      data.bytes.push_back(static_cast<char>(bits));
      bits = 0;
      count = 0;
    }
  }
  if (count == 1) corrupt("bad base64 data");
  if (count == 2) data.bytes.push_back(static_cast<char>(bits >> 4));
  if (count == 3) {
    data.bytes.push_back(static_cast<char>(bits >> 10));
    data.bytes.push_back(static_cast<char>(bits >> 2));
  }
  return data;
}

// One parser per thread, reset for each document (with `encoding` overriding what the document
// declares, when given): making one allocates its tables and asks the
// kernel for a random hash salt, which costs more than reading a small settings file. The salt is
// drawn once per thread and set again after each reset, so hash tables stay unpredictable.
XML_Parser reusableParser(const char* encoding) {
  struct Reusable {
    std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser{XML_ParserCreate(nullptr),
                                                                        &XML_ParserFree};
    unsigned long salt = std::random_device()();
  };
  thread_local Reusable reusable;
  if (!reusable.parser) throw std::bad_alloc();
  XML_ParserReset(reusable.parser.get(), encoding);
  XML_SetHashSalt(reusable.parser.get(), reusable.salt);
  return reusable.parser.get();
}

// Text in an encoding that expat does not know, in UTF-8, converted by ICU. A byte that the
// encoding does not map makes the document not well-formed, as it does for plistlib.
std::string toUTF8(std::string_view bytes, const std::string& encoding) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(encoding.c_str(), &status),
                                                               &ucnv_close);
  if (U_FAILURE(status)) unknownEncoding("\"" + encoding + "\"");
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  std::unique_ptr<UConverter, decltype(&ucnv_close)> utf8(ucnv_open("UTF-8", &status), &ucnv_close);
  if (U_FAILURE(status)) throw std::bad_alloc();
  std::string out(bytes.size() * 4 + 16, '\0');
  char* target = out.data();
  const char* source = bytes.data();
  ucnv_convertEx(utf8.get(), converter.get(), &target, out.data() + out.size(), &source,
                 bytes.data() + bytes.size(), nullptr, nullptr, nullptr, nullptr, true, true,
                 &status);
  if (U_FAILURE(status)) corrupt("a byte that the encoding \"" + encoding + "\" does not map");
  out.resize(static_cast<std::size_t>(target - out.data()));
  return out;
}

// Builds the value from expat's events, with an explicit stack of the open containers.
//
// It fails as plistlib fails (corrupt), and where plistlib reads a file by dropping some of it
// (an element it does not know, a second value at the top, text between elements or in a
// boolean, an empty key without a value) it stops with unsupported: a writer would lose what a
// reader dropped.
class XMLReader {
 public:
  PlistValue read(std::string_view bytes) {
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) / 4) {
      tooLarge("over 512 MiB");
    }
    if (std::optional<PlistValue> value = parse(bytes, nullptr)) return std::move(*value);
    // An encoding that expat does not know itself (it knows UTF-8, UTF-16, ISO-8859-1 and
    // US-ASCII): the whole text in UTF-8, read as UTF-8 whatever it declares.
    std::string encoding = std::move(unknownEncoding_);
    std::string converted = toUTF8(bytes, encoding);
    *this = XMLReader();
    if (std::optional<PlistValue> value = parse(converted, "UTF-8")) return std::move(*value);
    corrupt("an unknown encoding");
  }

 private:
  enum class Error { malformed, tooDeep, unsupported };
  struct Container {
    bool isDictionary = false;
    NSArray array;
    NSDictionary dictionary;
    std::optional<std::string> key;
  };

  // The value, or nothing when the document declares an encoding that expat does not know.
  std::optional<PlistValue> parse(std::string_view bytes, const char* encoding) {
    parser_ = reusableParser(encoding);
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &XMLReader::onStart, &XMLReader::onEnd);
    XML_SetCharacterDataHandler(parser_, &XMLReader::onText);
    XML_SetEntityDeclHandler(parser_, &XMLReader::onEntityDeclaration);
    XML_SetUnknownEncodingHandler(parser_, &XMLReader::onUnknownEncoding, this);
    XML_Status status = XML_Parse(parser_, bytes.data(), static_cast<int>(bytes.size()), XML_TRUE);
    if (error_) {
      if (thrown_) throw *thrown_;
      if (*error_ == Error::tooDeep) tooLarge("nested too deeply");
      if (*error_ == Error::unsupported) unsupported(message_);
      corrupt(message_);
    }
    if (status != XML_STATUS_OK) {
      if (XML_GetErrorCode(parser_) == XML_ERROR_UNKNOWN_ENCODING && !encoding &&
          !unknownEncoding_.empty()) {
        return std::nullopt;
      }
      corrupt(XML_ErrorString(XML_GetErrorCode(parser_)));
    }
    if (!root_) corrupt("no value");
    return std::move(*root_);
  }

  void fail(Error error, std::string message) {
    if (error_) return;
    error_ = error;
    message_ = std::move(message);
    XML_StopParser(parser_, XML_FALSE);
  }

  void add(PlistValue value) {
    if (stack_.empty()) {
      if (root_) return fail(Error::unsupported, "more than one value");
      root_ = std::move(value);
      return;
    }
    Container& top = stack_.back();
    if (!top.isDictionary) {
      top.array.push_back(std::move(value));
    } else if (top.key) {
      top.dictionary.insert_or_assign(std::move(*top.key), std::move(value));
      top.key.reset();
    } else {
      fail(Error::malformed, "a dictionary value without a key");
    }
  }

  // A key still waiting for its value: plistlib fails, unless the key is empty, which it drops.
  void keyWithoutValue() {
    if (stack_.back().key->empty()) return fail(Error::unsupported, "an empty key without a value");
    fail(Error::malformed, "a key without a value");
  }

  // Expat may still deliver an event after the parser was stopped; those are ignored.
  void start(std::string_view name) {
    if (error_) return;
    if (collecting_) return fail(Error::unsupported, "an element inside a value");
    if (name == "plist") {
      if (sawPlist_ || !stack_.empty() || root_) return fail(Error::unsupported, "a nested plist");
      sawPlist_ = true;
    } else if (name == "dict" || name == "array") {
      if (stack_.size() >= static_cast<std::size_t>(kMaxDepth)) {
        return fail(Error::tooDeep, "nested too deeply");
      }
      if (!stack_.empty() && stack_.back().isDictionary && !stack_.back().key) {
        return fail(Error::malformed, "a dictionary value without a key");
      }
      stack_.push_back(Container{name == "dict", {}, {}, {}});
    } else if (name == "key") {
      if (stack_.empty() || !stack_.back().isDictionary) {
        return fail(Error::malformed, "a key out of place");
      }
      if (stack_.back().key) return keyWithoutValue();
      collect();
    } else if (name == "string" || name == "integer" || name == "real" || name == "date" ||
               name == "data" || name == "true" || name == "false") {
      collect();
    } else {
      fail(Error::unsupported, "an element <" + std::string(name) + "> that no property list has");
    }
  }

  void collect() {
    collecting_ = true;
    text_.clear();
  }

  void end(std::string_view name) {
    if (error_) return;
    collecting_ = false;
    try {
      if (name == "plist") return;
      if (name == "dict" || name == "array") {
        if (stack_.back().key) return keyWithoutValue();
        Container top = std::move(stack_.back());
        stack_.pop_back();
        if (top.isDictionary) return add(PlistValue(std::move(top.dictionary)));
        return add(PlistValue(std::move(top.array)));
      }
      if (name == "key") {
        stack_.back().key = std::move(text_);
      } else if (name == "string") {
        add(PlistValue(std::move(text_)));
      } else if (name == "integer") {
        add(parseInteger(text_));
      } else if (name == "real") {
        add(PlistValue(parseReal(text_)));
      } else if (name == "date") {
        add(PlistValue(parseDate(text_)));
      } else if (name == "data") {
        add(PlistValue(parseData(text_)));
      } else if (name == "true" || name == "false") {
        if (!trimmed(text_).empty()) return fail(Error::unsupported, "text in a boolean");
        add(PlistValue(name == "true"));
      }
    } catch (const NSError& error) {
      // Thrown again as it is once expat has stopped, rather than worded a second time.
      if (!error_) thrown_ = error;
      fail(error.code() == NSFeatureUnsupportedError ? Error::unsupported : Error::malformed,
           error.localizedDescription());
    }
  }

  static void onStart(void* self, const XML_Char* name, const XML_Char**) {
    static_cast<XMLReader*>(self)->start(name);
  }
  static void onEnd(void* self, const XML_Char* name) { static_cast<XMLReader*>(self)->end(name); }
  static void onText(void* self, const XML_Char* text, int length) {
    auto* reader = static_cast<XMLReader*>(self);
    std::string_view chunk(text, static_cast<std::size_t>(length));
    if (reader->collecting_) {
      reader->text_.append(chunk);
    } else if (!trimmed(chunk).empty()) {
      reader->fail(Error::unsupported, "text between elements");
    }
  }
  static void onEntityDeclaration(void* self, const XML_Char*, int, const XML_Char*, int,
                                  const XML_Char*, const XML_Char*, const XML_Char*,
                                  const XML_Char*) {
    static_cast<XMLReader*>(self)->fail(Error::malformed, "an entity declaration");
  }
  // Expat asks for an encoding it does not know; the name is kept and the parse ends, to be
  // done again on the text converted to UTF-8.
  static int onUnknownEncoding(void* self, const XML_Char* name, XML_Encoding*) {
    static_cast<XMLReader*>(self)->unknownEncoding_ = name;
    return XML_STATUS_ERROR;
  }

  XML_Parser parser_ = nullptr;
  std::vector<Container> stack_;
  std::optional<PlistValue> root_;
  std::string text_;
  bool collecting_ = false;
  bool sawPlist_ = false;
  std::optional<Error> error_;
  std::string message_;
  std::optional<NSError> thrown_;  // a value's own error, when it stopped the parse
  std::string unknownEncoding_;
};

class XMLWriter {
 public:
  std::string write(const PlistValue& value) {
    out_ =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n";
    element(value, 0);
    out_ += "</plist>\n";
    return std::move(out_);
  }

 private:
  void indent(int depth) { out_.append(static_cast<std::size_t>(depth), '\t'); }

  // Text content: escaped so that XML readers give back every character, the carriage return
  // included (XML turns a raw one into a line feed).
  void text(std::string_view value) {
    std::size_t i = 0;
    while (i < value.size()) {
      std::size_t start = i;
      UChar32 c = 0;
      U8_NEXT(value.data(), i, value.size(), c);
      bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                     (c >= 0xE000 && c <= 0xFFFD) || c >= 0x10000;
      if (c < 0) cannotWrite("a string that is not UTF-8");
      if (!allowed) cannotWrite("a string with a character that XML 1.0 cannot hold");
      switch (c) {
        case '&':
          out_ += "&amp;";
          break;
        case '<':
          out_ += "&lt;";
          break;
        case '>':
          out_ += "&gt;";
          break;
        case '\r':
          out_ += "&#13;";
          break;
        default:
          out_.append(value.substr(start, i - start));
      }
    }
  }

  void tagged(const char* tag, std::string_view content, int depth) {
    indent(depth);
    out_ += '<';
    out_ += tag;
    out_ += '>';
    out_ += content;
    out_ += "</";
    out_ += tag;
    out_ += ">\n";
  }

  void element(const PlistValue& value, int depth) {
    std::visit([&](const auto& v) { write(v, depth); }, value.storage());
  }

  void write(bool v, int depth) {
    indent(depth);
    out_ += v ? "<true/>\n" : "<false/>\n";
  }
  template <class Integer>
  void writeInteger(Integer v, int depth) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    tagged("integer", std::string_view(digits, static_cast<std::size_t>(end - digits)), depth);
  }
  void write(std::int64_t v, int depth) { writeInteger(v, depth); }
  void write(std::uint64_t v, int depth) { writeInteger(v, depth); }
  void write(double v, int depth) {
    // The shortest text that reads back as the same double, so that every real (the sign of zero
    // included) survives; infinities and NaN as "inf", "-inf" and "nan", which readers take.
    char digits[32];
    auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    tagged("real", std::string_view(digits, static_cast<std::size_t>(end - digits)), depth);
  }
  void write(const std::string& v, int depth) {
    indent(depth);
    out_ += "<string>";
    text(v);
    out_ += "</string>\n";
  }
  void write(const NSData& v, int depth) {
    indent(depth);
    out_ += "<data>\n";
    const std::string& bytes = v.bytes;
    std::size_t column = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
      if (column == 0) indent(depth);
      std::uint32_t bits = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
      if (i + 1 < bytes.size()) bits |= static_cast<unsigned char>(bytes[i + 1]) << 8;
      if (i + 2 < bytes.size()) bits |= static_cast<unsigned char>(bytes[i + 2]);
      out_ += kBase64[(bits >> 18) & 63];
      out_ += kBase64[(bits >> 12) & 63];
      out_ += i + 1 < bytes.size() ? kBase64[(bits >> 6) & 63] : '=';
      out_ += i + 2 < bytes.size() ? kBase64[bits & 63] : '=';
      if ((column += 4) == 76) {
        out_ += '\n';
        column = 0;
      }
    }
    if (column != 0) out_ += '\n';
    indent(depth);
    out_ += "</data>\n";
  }
  void write(const NSDate& v, int depth) {
    double seconds = std::floor(v.timeIntervalSinceReferenceDate);
    if (seconds != v.timeIntervalSinceReferenceDate && std::isfinite(seconds)) {
      cannotWrite("a date with a fraction of a second, which XML cannot hold");
    }
    // Beyond about ±2.9e11 seconds the year leaves 1..9999 anyway; the bound keeps the
    // arithmetic below exact.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e12) cannotWrite("a date out of range");
    auto whole = static_cast<std::int64_t>(seconds);
    std::int64_t days = whole / 86400 - (whole % 86400 < 0);
    std::int64_t inDay = whole - days * 86400;
    std::int64_t year = 0;
    unsigned month = 0, day = 0;
    civilFromDays(days + kReferenceDay, year, month, day);
    if (year < 1 || year > 9999) cannotWrite("a date outside the years 1 to 9999");
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(year),
                  month, day, static_cast<int>(inDay / 3600), static_cast<int>(inDay / 60 % 60),
                  static_cast<int>(inDay % 60));
    tagged("date", buffer, depth);
  }
  void write(const CFKeyedArchiverUID&, int) { cannotWrite("a UID, which XML cannot hold"); }
  // The readers take containers nested kMaxDepth deep, the outermost at depth 0.
  void container(int depth) {
    if (depth >= kMaxDepth) cannotWrite("nested too deeply");
  }
  void write(const NSArray& v, int depth) {
    container(depth);
    indent(depth);
    if (v.empty()) {
      out_ += "<array/>\n";
      return;
    }
    out_ += "<array>\n";
    for (const PlistValue& item : v) element(item, depth + 1);
    indent(depth);
    out_ += "</array>\n";
  }
  void write(const NSDictionary& v, int depth) {
    container(depth);
    indent(depth);
    if (v.empty()) {
      out_ += "<dict/>\n";
      return;
    }
    out_ += "<dict>\n";
    for (const auto& [key, item] : v) {
      indent(depth + 1);
      out_ += "<key>";
      text(key);
      out_ += "</key>\n";
      element(item, depth + 1);
    }
    indent(depth);
    out_ += "</dict>\n";
  }

  std::string out_;
};

}  // namespace

PlistValue readXML(std::string_view bytes) {
  return XMLReader().read(bytes);
}

std::string writeXML(const PlistValue& value) {
  return XMLWriter().write(value);
}

}  // namespace plist_codec
