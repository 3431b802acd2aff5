// The binary property-list encoding ("bplist00"), read. Layout: the magic number, the objects,
// a table of their offsets, and a 32-byte trailer giving the table's place, the widths of its
// offsets and of object references, the number of objects and the root's reference.
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/foundation/PropertyListCodecs.h"

namespace plist_codec {
namespace {

constexpr std::string_view kMagic = "bplist00";
constexpr std::size_t kTrailerSize = 32;
constexpr std::size_t kValueCost = 64;

class BinaryReader {
 public:
  explicit BinaryReader(std::string_view bytes) : bytes_(bytes) {
    if (bytes.size() < kMagic.size() + kTrailerSize) corrupt("a truncated binary property list");
    objectsEnd_ = bytes.size() - kTrailerSize;
    offsetSize_ = byte(objectsEnd_ + 6);
    refSize_ = byte(objectsEnd_ + 7);
    count_ = number(objectsEnd_ + 8, 8);
    top_ = number(objectsEnd_ + 16, 8);
    tableAt_ = number(objectsEnd_ + 24, 8);
    if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) {
      corrupt("bad offset or reference sizes");
    }
    if (count_ == 0 || top_ >= count_ || tableAt_ < kMagic.size() || tableAt_ > objectsEnd_ ||
        (objectsEnd_ - tableAt_) / offsetSize_ < count_) {
      corrupt("a bad offset table");
    }
    onPath_.assign(static_cast<std::size_t>(count_), false);
  }

  PlistValue root() { return object(top_, 0); }

 private:
  std::uint8_t byte(std::size_t at) const { return static_cast<std::uint8_t>(bytes_[at]); }

  // A big-endian unsigned number of `width` bytes at `at`, which must lie before the trailer's end.
  std::uint64_t number(std::size_t at, std::size_t width) const {
    if (at > bytes_.size() || bytes_.size() - at < width) corrupt("a number past the end");
    std::uint64_t value = 0;
    for (std::size_t k = 0; k < width; ++k) value = (value << 8) | byte(at + k);
    return value;
  }

  // Where the object `ref` starts: inside the object area.
  std::size_t offsetOf(std::uint64_t ref) const {
    if (ref >= count_) corrupt("a reference to no object");
    std::uint64_t at = number(tableAt_ + ref * offsetSize_, offsetSize_);
    if (at < kMagic.size() || at >= tableAt_) corrupt("an object outside the object area");
    return static_cast<std::size_t>(at);
  }

  // The element count of the object whose marker is at `at`, and where its contents begin; the
  // contents, `unit` bytes an element, must fit before the offset table.
  std::uint64_t lengthOf(std::size_t at, std::size_t unit, std::size_t& start) const {
    std::uint64_t length = byte(at) & 0x0F;
    start = at + 1;
    if (length == 0x0F) {
      if (start >= tableAt_) corrupt("a length past the end");
      std::uint8_t marker = byte(start);
      if ((marker >> 4) != 0x1 || (marker & 0x0F) > 3) corrupt("a bad length");
      std::size_t width = std::size_t{1} << (marker & 0x0F);
      length = number(start + 1, width);
      start += 1 + width;
    }
    if (start > tableAt_ || (tableAt_ - start) / unit < length) corrupt("contents past the end");
    return length;
  }

  void spend(std::size_t cost) {
    if (cost > kMaxMaterialised - spent_) tooLarge("the values would take too much memory");
    spent_ += cost;
  }

  std::string utf16String(std::size_t start, std::uint64_t units) {
    std::string out;
    out.reserve(static_cast<std::size_t>(units));
    std::size_t count = static_cast<std::size_t>(units);
    std::size_t i = 0;
    auto unitAt = [&](std::size_t k) {
      return static_cast<char16_t>(byte(start + 2 * k) << 8 | byte(start + 2 * k + 1));
    };
    while (i < count) {
      UChar32 c = unitAt(i++);
      if (U16_IS_SURROGATE(c)) {
        if (!U16_IS_SURROGATE_LEAD(c) || i == count || !U16_IS_TRAIL(unitAt(i))) {
          corrupt("a string with an unpaired surrogate");
        }
        c = U16_GET_SUPPLEMENTARY(c, unitAt(i++));
      }
      char encoded[U8_MAX_LENGTH];
      std::int32_t length = 0;
      U8_APPEND_UNSAFE(encoded, length, c);
      out.append(encoded, static_cast<std::size_t>(length));
    }
    return out;
  }

  std::string keyAt(std::uint64_t ref) {
    PlistValue key = scalar(ref);
    const std::string* text = key.stringValue();
    if (!text) corrupt("a dictionary key that is not a string");
    return *text;
  }

  // An object that holds no references.
  PlistValue scalar(std::uint64_t ref) {
    std::size_t at = offsetOf(ref);
    std::uint8_t marker = byte(at);
    std::uint8_t info = marker & 0x0F;
    spend(kValueCost);
    switch (marker >> 4) {
      case 0x0:
        if (marker == 0x08 || marker == 0x09) return PlistValue(marker == 0x09);
        corrupt("an unsupported simple value");
      case 0x1: {
        if (info > 4) corrupt("a bad integer size");
        if (info < 3) return PlistValue(static_cast<std::int64_t>(number(at + 1, 1u << info)));
        if (info == 3) return PlistValue(static_cast<std::int64_t>(number(at + 1, 8)));
        // Sixteen bytes, signed: the form used for the integers above 2^63-1.
        std::uint64_t high = number(at + 1, 8), low = number(at + 9, 8);
        if (high == 0) return PlistValue(low);
        if (high == std::numeric_limits<std::uint64_t>::max() && (low >> 63) != 0) {
          return PlistValue(static_cast<std::int64_t>(low));
        }
        corrupt("an integer outside -2^63..2^64-1");
      }
      case 0x2:
        if (info == 2) {
          auto bits = static_cast<std::uint32_t>(number(at + 1, 4));
          float value;
          std::memcpy(&value, &bits, sizeof value);
          return PlistValue(static_cast<double>(value));
        }
        if (info == 3) {
          std::uint64_t bits = number(at + 1, 8);
          double value;
          std::memcpy(&value, &bits, sizeof value);
          return PlistValue(value);
        }
        corrupt("a bad real size");
      case 0x3: {
        if (info != 3) corrupt("a bad date");
        std::uint64_t bits = number(at + 1, 8);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return PlistValue(NSDate{value});
      }
      case 0x4:
      case 0x5: {
        std::size_t start = 0;
        auto length = static_cast<std::size_t>(lengthOf(at, 1, start));
        spend(length);
        std::string bytes(bytes_.substr(start, length));
        if ((marker >> 4) == 0x4) return PlistValue(NSData{std::move(bytes)});
        for (char c : bytes) {
          if (static_cast<unsigned char>(c) >= 0x80) corrupt("a non-ASCII byte in an ASCII string");
        }
        return PlistValue(std::move(bytes));
      }
      case 0x6: {
        std::size_t start = 0;
        std::uint64_t units = lengthOf(at, 2, start);
        spend(static_cast<std::size_t>(units) * 3);
        return PlistValue(utf16String(start, units));
      }
      case 0x8: {
        std::size_t width = std::size_t{info} + 1;
        if (width > 8) {
          if (number(at + 1, width - 8) != 0) corrupt("a UID outside 64 bits");
          return PlistValue(CFKeyedArchiverUID{number(at + 1 + width - 8, 8)});
        }
        return PlistValue(CFKeyedArchiverUID{number(at + 1, width)});
      }
      default:
        corrupt("an unsupported object type");
    }
  }

  PlistValue object(std::uint64_t ref, int depth) {
    std::size_t at = offsetOf(ref);
    std::uint8_t type = byte(at) >> 4;
    if (type != 0xA && type != 0xD) return scalar(ref);
    if (depth >= kMaxDepth) tooLarge("nested too deeply");
    auto index = static_cast<std::size_t>(ref);
    if (onPath_[index]) corrupt("a container that contains itself");
    onPath_[index] = true;
    spend(kValueCost);
    std::size_t start = 0;
    PlistValue result;
    if (type == 0xA) {
      std::uint64_t count = lengthOf(at, refSize_, start);
      NSArray array;
      array.reserve(static_cast<std::size_t>(count));
      for (std::uint64_t k = 0; k < count; ++k) {
        array.push_back(object(number(start + k * refSize_, refSize_), depth + 1));
      }
      result = PlistValue(std::move(array));
    } else {
      std::uint64_t count = lengthOf(at, 2 * std::size_t{refSize_}, start);
      NSDictionary dictionary;
      for (std::uint64_t k = 0; k < count; ++k) {
        std::string key = keyAt(number(start + k * refSize_, refSize_));
        PlistValue value = object(number(start + (count + k) * refSize_, refSize_), depth + 1);
        dictionary.insert_or_assign(std::move(key), std::move(value));
      }
      result = PlistValue(std::move(dictionary));
    }
    onPath_[index] = false;
    return result;
  }

  std::string_view bytes_;
  std::size_t objectsEnd_ = 0;
  std::size_t offsetSize_ = 0, refSize_ = 0;
  std::uint64_t count_ = 0, top_ = 0, tableAt_ = 0;
  std::vector<bool> onPath_;
  std::size_t spent_ = 0;
};

}  // namespace

bool isBinary(std::string_view bytes) {
  return bytes.substr(0, kMagic.size()) == kMagic;
}

PlistValue readBinary(std::string_view bytes) {
  return BinaryReader(bytes).root();
}

}  // namespace plist_codec
