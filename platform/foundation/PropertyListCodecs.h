// The two property-list encodings behind NSPropertyListSerialization: XML (read and written) and
// binary (read). Private to the Foundation stand-in.
//
// Both readers are bounded, so that a hostile file costs little: no recursion deeper than
// kMaxDepth containers, and no more than kMaxMaterialised units of memory built from shared
// objects of a binary file. Every input is parsed in time linear in its size.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/foundation/PlistValue.h"

namespace plist_codec {

// Deeper nesting than this is refused. Property lists that people and programs write nest a
// handful of levels; the bound keeps every walk of a value (reading, writing, comparing, freeing)
// far from the stack's limit.
inline constexpr int kMaxDepth = 256;

// A binary property list may refer to one object from many places. The values built from it are
// refused when they would cost more than this (64 bytes a value plus the bytes of its strings and
// data).
inline constexpr std::size_t kMaxMaterialised = std::size_t{256} << 20;

// NSError, Cocoa domain, NSPropertyListReadCorruptError: the bytes are not a property list.
[[noreturn]] void corrupt(const std::string& why);

// NSError, Cocoa domain, NSFileReadTooLargeError: the bytes may be a property list, but one larger
// or deeper than these readers take in.
[[noreturn]] void tooLarge(const std::string& why);

// NSError, Cocoa domain, NSPropertyListWriteInvalidError: the value cannot be written.
[[noreturn]] void cannotWrite(const std::string& why);

// Begins with the binary encoding's magic number.
bool isBinary(std::string_view bytes);

PlistValue readXML(std::string_view bytes);
PlistValue readBinary(std::string_view bytes);

// The XML 1.0 encoding. Refuses (cannotWrite) what it cannot carry so that a reader gets back
// exactly what was written: strings or keys with characters that XML 1.0 cannot hold (controls
// other than tab, line feed and carriage return; U+FFFE, U+FFFF) or that are not UTF-8, archiver
// UIDs, dates outside the years 1 to 9999, and values nested deeper than kMaxDepth.
std::string writeXML(const PlistValue& value);

}  // namespace plist_codec
