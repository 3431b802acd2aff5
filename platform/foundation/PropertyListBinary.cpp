// The binary property-list encoding ("bplist00"), read. Layout: the magic number, the objects,
// a table of their offsets, and a 32-byte trailer giving the table's place, the widths of its
// offsets and of object references, the number of objects and the root's reference.
//
// The reader takes what Python's plistlib takes: offsets and references of any width, objects
// and the table anywhere in the file, a length's marker byte read only for its width, an integer
// cut short by the end of the file, and the fill byte (0x0F) as empty data. A null, a key that is
// not a string, an integer beyond 64 bits or a container that contains itself is a property list
// all the same, but not one the value model carries: unsupported, not corrupt.
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/foundation/PropertyListCodecs.h"

namespace plist_codec {
namespace {

constexpr std::string_view kMagic = "bplist00";
constexpr std::size_t kTrailerSize = 32;

class BinaryReader {
 public:
  explicit BinaryReader(std::string_view bytes)
      : bytes_(bytes), budget_(materialisedBudget(bytes.size())) {
    if (bytes.size() < kMagic.size() + kTrailerSize) corrupt("a truncated binary property list");
    std::size_t trailer = bytes.size() - kTrailerSize;
    offsetSize_ = byte(trailer + 6);
    refSize_ = byte(trailer + 7);
    count_ = number(trailer + 8, 8);
    top_ = number(trailer + 16, 8);
    tableAt_ = number(trailer + 24, 8);
    if (offsetSize_ == 0) corrupt("a bad offset size");
    if (count_ == 0 || top_ >= count_ || tableAt_ > bytes.size() ||
        (bytes.size() - tableAt_) / offsetSize_ < count_) {
      corrupt("a bad offset table");
    }
    onPath_.assign(static_cast<std::size_t>(count_), false);
  }

  PlistValue root() { return object(top_, 0); }

 private:
  std::uint8_t byte(std::size_t at) const { return static_cast<std::uint8_t>(bytes_[at]); }

  // A big-endian unsigned number of `width` bytes at `at`, which must lie inside the file. Wider
  // than 8 bytes, it must fit in 64 bits: a larger offset or reference leads to no object.
  std::uint64_t number(std::size_t at, std::size_t width) const {
    if (at > bytes_.size() || bytes_.size() - at < width) corrupt("a number past the end");
    std::uint64_t value = 0;
    for (std::size_t k = 0; k < width; ++k) {
      if (k + 8 < width) {
        if (byte(at + k) != 0) corrupt("a number beyond 64 bits");
        continue;
      }
      value = (value << 8) | byte(at + k);
    }
    return value;
  }

  // Where the object `ref` starts: anywhere in the file.
  std::size_t offsetOf(std::uint64_t ref) const {
    if (ref >= count_) corrupt("a reference to no object");
    std::uint64_t at = number(static_cast<std::size_t>(tableAt_ + ref * offsetSize_), offsetSize_);
    if (at >= bytes_.size()) corrupt("an object outside the file");
    return static_cast<std::size_t>(at);
  }

  // The element count of the object whose marker is at `at`, and where its contents begin; the
  // contents, `unit` bytes an element, must fit in the file. A count too large for the marker's
  // four bits follows it as a marker byte, of which only the low two bits count (the width: 1,
  // 2, 4 or 8 bytes), and the number.
  std::uint64_t lengthOf(std::size_t at, std::size_t unit, std::size_t& start) const {
    std::uint64_t length = byte(at) & 0x0F;
    start = at + 1;
    if (length == 0x0F) {
      if (start >= bytes_.size()) corrupt("a length past the end");
      std::size_t width = std::size_t{1} << (byte(start) & 0x03);
      length = number(start + 1, width);
      start += 1 + width;
    }
    if (start > bytes_.size() || (bytes_.size() - start) / unit < length) {
      corrupt("contents past the end");
    }
    return length;
  }

  void spend(std::size_t cost) {
    if (cost > budget_ - spent_) tooLarge("its shared objects would build far more than its size");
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

  // A big-endian integer of the bytes that are there of `width` (the file may end first), signed
  // from eight bytes on: the value model holds -2^63..2^64-1.
  PlistValue integer(std::size_t start, std::size_t width, bool isSigned) {
    std::size_t length = std::min(width, bytes_.size() - std::min(start, bytes_.size()));
    spend(length);
    bool negative = isSigned && length > 0 && (byte(start) & 0x80) != 0;
    std::uint8_t fill = negative ? 0xFF : 0x00;
    std::uint64_t low = negative ? std::numeric_limits<std::uint64_t>::max() : 0;
    for (std::size_t k = 0; k < length; ++k) {
      if (k + 8 < length) {
        if (byte(start + k) != fill) unsupported("an integer outside -2^63..2^64-1");
        continue;
      }
      low = (low << 8) | byte(start + k);
    }
    if (!negative) return PlistValue(low);
    if (length > 8 && (low >> 63) == 0) unsupported("an integer below -2^63");
    return PlistValue(static_cast<std::int64_t>(low));
  }

  std::string keyAt(std::uint64_t ref, int depth) {
    std::size_t at = offsetOf(ref);
    std::uint8_t type = byte(at) >> 4;
    // plistlib takes any value that Python can hash as a key, but a list or a dictionary is not.
    if (type == 0xA || type == 0xD) corrupt("a dictionary key that is a container");
    PlistValue key = object(ref, depth);
    const std::string* text = key.stringValue();
    if (!text) unsupported("a dictionary key that is not a string");
    return *text;
  }

  // An object that holds no references.
  PlistValue scalar(std::size_t at) {
    std::uint8_t marker = byte(at);
    std::uint8_t info = marker & 0x0F;
    spend(kValueCost);
    switch (marker >> 4) {
      case 0x0:
        if (marker == 0x08 || marker == 0x09) return PlistValue(marker == 0x09);
        if (marker == 0x0F) return PlistValue(NSData{});  // as plistlib reads the fill byte
        if (marker == 0x00) unsupported("a null");
        corrupt("an unsupported simple value");
      case 0x1:
        return integer(at + 1, std::size_t{1} << info, info >= 3);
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
        // As plistlib reads it: the bytes that are there, and no more than 64 bits of value.
        std::size_t width = std::size_t{info} + 1;
        std::size_t start = at + 1;
        std::size_t length = std::min(width, bytes_.size() - start);
        std::uint64_t value = 0;
        for (std::size_t k = 0; k < length; ++k) {
          if (k + 8 < length) {
            if (byte(start + k) != 0) corrupt("a UID outside 64 bits");
            continue;
          }
          value = (value << 8) | byte(start + k);
        }
        return PlistValue(CFKeyedArchiverUID{value});
      }
      default:
        corrupt("an unsupported object type");
    }
  }

  PlistValue object(std::uint64_t ref, int depth) {
    std::size_t at = offsetOf(ref);
    std::uint8_t type = byte(at) >> 4;
    if (type != 0xA && type != 0xD) return scalar(at);
    if (depth >= kMaxDepth) tooLarge("nested too deeply");
    auto index = static_cast<std::size_t>(ref);
    if (onPath_[index]) unsupported("a container that contains itself");
    if (refSize_ == 0) corrupt("a bad reference size");
    onPath_[index] = true;
    spend(kValueCost);
    std::size_t start = 0;
    PlistValue result;
    if (type == 0xA) {
      std::uint64_t count = lengthOf(at, refSize_, start);
      NSArray array;
      // No more room than the budget lets the elements take.
      array.reserve(std::min(static_cast<std::size_t>(count), (budget_ - spent_) / kValueCost));
      for (std::uint64_t k = 0; k < count; ++k) {
        array.push_back(object(number(start + k * refSize_, refSize_), depth + 1));
      }
      result = PlistValue(std::move(array));
    } else {
      std::uint64_t count = lengthOf(at, 2 * refSize_, start);
      NSDictionary dictionary;
      for (std::uint64_t k = 0; k < count; ++k) {
        PlistValue value = object(number(start + (count + k) * refSize_, refSize_), depth + 1);
        std::string key = keyAt(number(start + k * refSize_, refSize_), depth + 1);
        dictionary.insert_or_assign(std::move(key), std::move(value));
      }
      result = PlistValue(std::move(dictionary));
    }
    onPath_[index] = false;
    return result;
  }

  std::string_view bytes_;
  std::size_t offsetSize_ = 0, refSize_ = 0;
  std::uint64_t count_ = 0, top_ = 0, tableAt_ = 0;
  std::vector<bool> onPath_;
  std::size_t budget_ = 0, spent_ = 0;
};

}  // namespace

bool isBinary(std::string_view bytes) {
  return bytes.substr(0, kMagic.size()) == kMagic;
}

PlistValue readBinary(std::string_view bytes) {
  return BinaryReader(bytes).root();
}

}  // namespace plist_codec
