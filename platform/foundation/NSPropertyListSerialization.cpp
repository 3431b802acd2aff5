#include "platform/foundation/NSPropertyListSerialization.h"

#include <plist/plist.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string_view>

#include "platform/foundation/NSError.h"

namespace {

using Node = std::unique_ptr<void, decltype(&plist_free)>;

// Deeper nesting than this is treated as a damaged file rather than risking the stack.
constexpr int kMaxDepth = 256;

[[noreturn]] void corrupt(const char* why) {
  throw NSError(NSCocoaErrorDomain, NSPropertyListReadCorruptError,
                {{NSLocalizedDescriptionKey, std::string("The data couldn\xE2\x80\x99t be read "
                                                         "because it isn\xE2\x80\x99t in the "
                                                         "correct format (") +
                                                 why + ")."}});
}

// libplist stops the process on a dictionary key that holds a NUL character, which only the
// binary encoding can carry. This walks the binary object table (bounds-checked, reading nothing
// else) and says whether every dictionary key is free of NULs; anything malformed is unsafe.
bool binaryKeysAreSafe(std::string_view bytes) {
  if (bytes.size() < 8 + 32) return false;
  auto number = [&](std::size_t at, std::size_t width, uint64_t& out) {
    if (width == 0 || width > 8 || at > bytes.size() || bytes.size() - at < width) return false;
    out = 0;
    for (std::size_t k = 0; k < width; ++k) out = (out << 8) | static_cast<uint8_t>(bytes[at + k]);
    return true;
  };
  std::size_t trailer = bytes.size() - 32;
  uint64_t offsetSize = static_cast<uint8_t>(bytes[trailer + 6]);
  uint64_t refSize = static_cast<uint8_t>(bytes[trailer + 7]);
  uint64_t count = 0, tableAt = 0;
  if (!number(trailer + 8, 8, count) || !number(trailer + 24, 8, tableAt)) return false;
  if (offsetSize == 0 || offsetSize > 8 || refSize == 0 || refSize > 8) return false;
  if (count > bytes.size() || tableAt > trailer || (trailer - tableAt) / offsetSize < count) {
    return false;
  }
  auto offsetOf = [&](uint64_t ref, uint64_t& at) {
    return ref < count && number(tableAt + ref * offsetSize, offsetSize, at) && at < trailer;
  };
  // The length of the object at `at` and where its contents start.
  auto lengthOf = [&](uint64_t at, uint64_t& length, uint64_t& start) {
    uint8_t info = static_cast<uint8_t>(bytes[at]) & 0x0F;
    start = at + 1;
    if (info != 0x0F) {
      length = info;
      return true;
    }
    if (start >= trailer) return false;
    uint8_t marker = static_cast<uint8_t>(bytes[start]);
    if ((marker >> 4) != 0x1 || (marker & 0x0F) > 3) return false;
    std::size_t width = std::size_t{1} << (marker & 0x0F);
    if (!number(start + 1, width, length)) return false;
    start += 1 + width;
    return true;
  };
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t at = 0, length = 0, start = 0;
    if (!offsetOf(i, at)) return false;
    if ((static_cast<uint8_t>(bytes[at]) >> 4) != 0xD) continue;
    if (!lengthOf(at, length, start) || length > trailer) return false;
    for (uint64_t k = 0; k < length; ++k) {
      uint64_t ref = 0, keyAt = 0, keyLength = 0, keyStart = 0;
      if (!number(start + k * refSize, refSize, ref) || !offsetOf(ref, keyAt)) return false;
      uint8_t type = static_cast<uint8_t>(bytes[keyAt]) >> 4;
      if (type != 0x5 && type != 0x6) continue;
      if (!lengthOf(keyAt, keyLength, keyStart)) return false;
      uint64_t size = type == 0x6 ? keyLength * 2 : keyLength;
      if (keyLength > trailer || keyStart > trailer || trailer - keyStart < size) return false;
      std::string_view key = bytes.substr(keyStart, size);
      if (type == 0x5 && key.find('\0') != std::string_view::npos) return false;
      for (std::size_t c = 0; type == 0x6 && c + 1 < key.size(); c += 2) {
        if (key[c] == '\0' && key[c + 1] == '\0') return false;
      }
    }
  }
  return true;
}

PlistValue fromNode(plist_t node, int depth) {
  if (depth > kMaxDepth) corrupt("nested too deeply");
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t value = 0;
      plist_get_bool_val(node, &value);
      return PlistValue(value != 0);
    }
    case PLIST_UINT: {
      uint64_t value = 0;
      plist_get_uint_val(node, &value);
      return PlistValue(static_cast<std::int64_t>(value));
    }
    case PLIST_UID: {
      uint64_t value = 0;
      plist_get_uid_val(node, &value);
      return PlistValue(static_cast<std::int64_t>(value));
    }
    case PLIST_REAL: {
      double value = 0;
      plist_get_real_val(node, &value);
      return PlistValue(value);
    }
    case PLIST_STRING: {
      // By length: a string may hold NUL characters.
      uint64_t length = 0;
      const char* value = plist_get_string_ptr(node, &length);
      return PlistValue(std::string(value ? value : "", value ? length : 0));
    }
    case PLIST_DATA: {
      char* value = nullptr;
      uint64_t length = 0;
      plist_get_data_val(node, &value, &length);
      NSData data{std::string(value ? value : "", value ? length : 0)};
      std::free(value);
      return PlistValue(std::move(data));
    }
    case PLIST_DATE: {
      int32_t sec = 0, usec = 0;
      plist_get_date_val(node, &sec, &usec);
      return PlistValue(NSDate{sec + usec / 1e6});
    }
    case PLIST_ARRAY: {
      NSArray array;
      uint32_t count = plist_array_get_size(node);
      array.reserve(count);
      for (uint32_t i = 0; i < count; ++i) {
        array.push_back(fromNode(plist_array_get_item(node, i), depth + 1));
      }
      return PlistValue(std::move(array));
    }
    case PLIST_DICT: {
      NSDictionary dict;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      while (it) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, it, &key, &value);
        if (!key) break;
        std::string name(key);
        std::free(key);
        if (value) dict.insert_or_assign(std::move(name), fromNode(value, depth + 1));
      }
      std::free(it);
      return PlistValue(std::move(dict));
    }
    default:
      corrupt("unknown value type");
  }
}

plist_t toNode(const PlistValue& value) {
  struct Visitor {
    plist_t operator()(bool v) const { return plist_new_bool(v); }
    plist_t operator()(std::int64_t v) const { return plist_new_uint(static_cast<uint64_t>(v)); }
    plist_t operator()(double v) const { return plist_new_real(v); }
    plist_t operator()(const std::string& v) const { return plist_new_string(v.c_str()); }
    plist_t operator()(const NSData& v) const {
      return plist_new_data(v.bytes.data(), v.bytes.size());
    }
    plist_t operator()(const NSDate& v) const {
      double whole = std::floor(v.timeIntervalSinceReferenceDate);
      auto sec = static_cast<int32_t>(whole);
      auto usec =
          static_cast<int32_t>(std::lround((v.timeIntervalSinceReferenceDate - whole) * 1e6));
      if (usec >= 1000000) {
        ++sec;
        usec -= 1000000;
      }
      return plist_new_date(sec, usec);
    }
    plist_t operator()(const NSArray& v) const {
      plist_t array = plist_new_array();
      for (const PlistValue& item : v) plist_array_append_item(array, toNode(item));
      return array;
    }
    plist_t operator()(const NSDictionary& v) const {
      plist_t dict = plist_new_dict();
      for (const auto& [key, item] : v) plist_dict_set_item(dict, key.c_str(), toNode(item));
      return dict;
    }
  };
  return std::visit(Visitor{}, value.storage());
}

}  // namespace

PlistValue NSPropertyListSerialization::propertyListWithData(const NSData& data, unsigned long,
                                                             NSPropertyListFormat* format) {
  const std::string& bytes = data.bytes;
  if (bytes.empty()) corrupt("no data");
  if (bytes.size() > std::numeric_limits<uint32_t>::max()) corrupt("too large");
  bool binary = plist_is_binary(bytes.data(), static_cast<uint32_t>(bytes.size()));
  // An XML document cannot hold a NUL character, and libplist must not meet a key that holds one.
  if (!binary && bytes.find('\0') != std::string::npos) corrupt("a NUL character in XML");
  if (binary && !binaryKeysAreSafe(bytes)) corrupt("a damaged binary property list");
  plist_t raw = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &raw);
  if (!raw) corrupt("not a property list");
  Node root(raw, &plist_free);
  PlistValue value = fromNode(root.get(), 0);
  if (format) *format = binary ? NSPropertyListBinaryFormat_v1_0 : NSPropertyListXMLFormat_v1_0;
  return value;
}

NSData NSPropertyListSerialization::dataWithPropertyList(const PlistValue& plist,
                                                         NSPropertyListFormat format,
                                                         unsigned long) {
  if (format != NSPropertyListXMLFormat_v1_0 && format != NSPropertyListBinaryFormat_v1_0) {
    throw NSError(NSCocoaErrorDomain, NSPropertyListWriteInvalidError,
                  {{NSLocalizedDescriptionKey, "The property list format is not supported."}});
  }
  Node root(toNode(plist), &plist_free);
  char* out = nullptr;
  uint32_t length = 0;
  if (format == NSPropertyListXMLFormat_v1_0) {
    plist_to_xml(root.get(), &out, &length);
  } else {
    plist_to_bin(root.get(), &out, &length);
  }
  if (!out) {
    throw NSError(NSCocoaErrorDomain, NSPropertyListWriteInvalidError,
                  {{NSLocalizedDescriptionKey, "The property list could not be written."}});
  }
  NSData data{std::string(out, length)};
  std::free(out);
  return data;
}
