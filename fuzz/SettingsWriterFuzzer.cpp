// Bytes as a settings file that the writer carries over: whatever property list they hold, once
// written as XML it reads back the same, or the writer refuses it. Reals compare bit for bit (NaN
// with any NaN, as text carries no payload), dates exactly, to the fraction of a second: XML holds
// whole seconds, so the writer must refuse the others.
//
// The same bytes, when they are plain decimal text, are also read as the text of a <real>: the
// value must be the double that strtod rounds them to, infinities and denormals included.
#include <locale.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/foundation/Foundation.h"

namespace {

bool same(const PlistValue& a, const PlistValue& b);

bool sameReal(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::memcmp(&a, &b, sizeof a) == 0;
}

bool same(const PlistValue& a, const PlistValue& b) {
  if (a.storage().index() != b.storage().index()) return false;
  if (auto* x = a.get<double>()) return sameReal(*x, *b.get<double>());
  if (auto* x = a.get<NSDate>()) {
    return x->timeIntervalSinceReferenceDate == b.get<NSDate>()->timeIntervalSinceReferenceDate;
  }
  if (auto* x = a.get<NSArray>()) {
    const NSArray& y = *b.get<NSArray>();
    if (x->size() != y.size()) return false;
    for (std::size_t i = 0; i < x->size(); ++i) {
      if (!same((*x)[i], y[i])) return false;
    }
    return true;
  }
  if (auto* x = a.get<NSDictionary>()) {
    const NSDictionary& y = *b.get<NSDictionary>();
    if (x->size() != y.size()) return false;
    for (auto i = x->begin(), j = y.begin(); i != x->end(); ++i, ++j) {
      if (i->first != j->first || !same(i->second, j->second)) return false;
    }
    return true;
  }
  return a == b;
}

// The text as the content of a <real>, against strtod in the C locale.
void checkRealText(std::string_view text) {
  if (text.empty() || text.size() > 400 ||
      text.find_first_not_of("0123456789.eE+-") != std::string_view::npos) {
    return;
  }
  std::string copy(text);
  static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
  char* end = nullptr;
  double expected = strtod_l(copy.c_str(), &end, c);
  if (end != copy.c_str() + copy.size()) return;  // not a number by strtod either
  PlistValue read;
  try {
    read = NSPropertyListSerialization::propertyListWithData(
        NSData{"<plist><real>" + copy + "</real></plist>"}, 0, nullptr);
  } catch (const NSError&) {
    return;  // Python's float() takes less than strtod: no exponent alone, no sign inside
  }
  const double* value = read.get<double>();
  if (!value || !sameReal(*value, expected)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  checkRealText(std::string_view(reinterpret_cast<const char*>(data), size));
  NSData bytes{std::string(reinterpret_cast<const char*>(data), size)};
  PlistValue original;
  try {
    original = NSPropertyListSerialization::propertyListWithData(bytes, 0, nullptr);
  } catch (const NSError&) {
    return 0;
  }
  NSData written;
  try {
    written = NSPropertyListSerialization::dataWithPropertyList(original,
                                                                NSPropertyListXMLFormat_v1_0, 0);
  } catch (const NSError& error) {
    if (error.code() != NSPropertyListWriteInvalidError) std::abort();
    return 0;
  }
  PlistValue back = NSPropertyListSerialization::propertyListWithData(written, 0, nullptr);
  if (!same(original, back)) std::abort();
  return 0;
}
