// Bytes as a settings file that the writer carries over: whatever property list they hold, once
// written as XML it reads back the same, or the writer refuses it. Reals compare bit for bit (NaN
// with any NaN, as text carries no payload); dates to the whole second, which is what XML holds.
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
    return std::floor(x->timeIntervalSinceReferenceDate) == b.get<NSDate>()->timeIntervalSinceReferenceDate;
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
