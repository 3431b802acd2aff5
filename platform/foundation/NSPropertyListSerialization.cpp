#include "platform/foundation/NSPropertyListSerialization.h"

#include <plist/plist.h>

#include <cmath>
#include <limits>
#include <memory>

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
    case PLIST_STRING:
    case PLIST_KEY: {
      char* value = nullptr;
      if (plist_get_node_type(node) == PLIST_STRING) {
        plist_get_string_val(node, &value);
      } else {
        plist_get_key_val(node, &value);
      }
      std::string text = value ? value : "";
      std::free(value);
      return PlistValue(std::move(text));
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
    default: corrupt("unknown value type");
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
      auto usec = static_cast<int32_t>(std::lround((v.timeIntervalSinceReferenceDate - whole) * 1e6));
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
