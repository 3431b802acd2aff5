// The two property-list encodings behind NSPropertyListSerialization: XML (read and written) and
// binary (read). Private to the Foundation stand-in.
//
// Both readers are bounded, so that a hostile file costs little: no recursion deeper than
// kMaxDepth containers, and no more built from the shared objects of a binary file than
// materialisedBudget allows for its size. Every input is parsed in time linear in its size.
//
// What they take follows Python's plistlib, the peer the tests check against, and their errors
// keep two kinds of failure apart: bytes that are no property list at all (corrupt), and a
// property list that these readers cannot take in whole (tooLarge, unsupported, unknownEncoding).
// A writer that carries a file's values over may replace the first kind, never the second.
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

// A binary property list may refer to one object from many places, so a few hundred bytes can
// describe values without end. What a file may build is bounded by its size: 64 units a value
// plus the bytes of its strings and data, at most 16 units for each byte of the file and 64 KiB
// more (a thousand values) for small files. A value for every four bytes is the most that a file
// without shared objects holds: each object takes a marker byte, a reference of a byte or more and
// an offset of two bytes or more once the file passes 256 bytes. A file that refers to one object
// over and over may need more, and is refused. Building values (some 64 bytes of memory each) is
// what a query of a large file spends its time on; so a file builds no more than a plain file of
// its size could.
inline constexpr std::size_t kValueCost = 64;
inline constexpr std::size_t materialisedBudget(std::size_t fileSize) {
  return 16 * fileSize + (std::size_t{64} << 10);
}

// NSError, Cocoa domain, NSPropertyListReadCorruptError: the bytes are not a property list.
[[noreturn]] void corrupt(const std::string& why);

// NSError, Cocoa domain, NSFileReadTooLargeError: the bytes may be a property list, but one larger
// or deeper than these readers take in.
[[noreturn]] void tooLarge(const std::string& why);

// NSError, Cocoa domain, NSFeatureUnsupportedError: the bytes are a property list (Python's
// plistlib reads them), but one holding what the value model cannot carry or what a reader would
// have to drop: an integer outside -2^63..2^64-1, a null, a dictionary key that is not a string,
// a container that contains itself, an element that is not part of a property list.
[[noreturn]] void unsupported(const std::string& why);

// NSError, Cocoa domain, NSFileReadUnknownStringEncodingError: an XML property list in an
// encoding this reader does not know.
[[noreturn]] void unknownEncoding(const std::string& why);

// NSError, Cocoa domain, NSPropertyListWriteInvalidError: the value cannot be written.
[[noreturn]] void cannotWrite(const std::string& why);

// Begins with the binary encoding's magic number.
bool isBinary(std::string_view bytes);

PlistValue readXML(std::string_view bytes);
PlistValue readBinary(std::string_view bytes);

// The XML 1.0 encoding. Refuses (cannotWrite) what it cannot carry so that a reader gets back
// exactly what was written: strings or keys with characters that XML 1.0 cannot hold (controls
// other than tab, line feed and carriage return; U+FFFE, U+FFFF) or that are not UTF-8, archiver
// UIDs, dates outside the years 1 to 9999 or with a fraction of a second, and containers nested
// deeper than kMaxDepth (what the readers take, no more).
std::string writeXML(const PlistValue& value);

}  // namespace plist_codec
