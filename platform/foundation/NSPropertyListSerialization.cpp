/*
 * Chooses the codec for reading and writing property lists and gives the codecs one set of
 * functions for reporting failure. Reading looks at the bytes themselves to tell binary from XML,
 * while writing accepts the XML format alone. Each reporting function throws an NSError whose code
 * tells the kind of failure and whose description carries the reason given.
 */
#include "platform/foundation/NSPropertyListSerialization.h"

#include "platform/foundation/NSError.h"
#include "platform/foundation/PropertyListCodecs.h"

namespace plist_codec {

// Throws rather than returns, as do the four functions after it, so a codec's work stops at the
// call.
void corrupt(const std::string& why) {
  throw NSError(NSCocoaErrorDomain, NSPropertyListReadCorruptError,
                {{NSLocalizedDescriptionKey,
                  "The data couldn\xE2\x80\x99t be read because it isn\xE2\x80\x99t in the correct "
                  "format (" +
                      why + ")."}});
}

void tooLarge(const std::string& why) {
  throw NSError(
      NSCocoaErrorDomain, NSFileReadTooLargeError,
      {{NSLocalizedDescriptionKey, "The property list is too large to be read (" + why + ")."}});
}

void unsupported(const std::string& why) {
  throw NSError(NSCocoaErrorDomain, NSFeatureUnsupportedError,
                {{NSLocalizedDescriptionKey,
                  "The property list holds what this reader cannot carry (" + why + ")."}});
}

void unknownEncoding(const std::string& why) {
  throw NSError(
      NSCocoaErrorDomain, NSFileReadUnknownStringEncodingError,
      {{NSLocalizedDescriptionKey,
        "The property list is in a text encoding this reader does not know (" + why + ")."}});
}

void cannotWrite(const std::string& why) {
  throw NSError(
      NSCocoaErrorDomain, NSPropertyListWriteInvalidError,
      {{NSLocalizedDescriptionKey, "The property list could not be written (" + why + ")."}});
}

}  // namespace plist_codec

PlistValue NSPropertyListSerialization::propertyListWithData(const NSData& data, unsigned long,
                                                             NSPropertyListFormat* format) {
  std::string_view bytes = data.bytes;
  // Checked before the format is detected, so an empty file is reported as corrupt.
  if (bytes.empty()) plist_codec::corrupt("no data");
  bool binary = plist_codec::isBinary(bytes);
  // Whatever is not recognised as binary goes to the XML reader, which then has to accept or
  // reject it.
  PlistValue value = binary ? plist_codec::readBinary(bytes) : plist_codec::readXML(bytes);
  // Written only after a successful read; when a codec throws, the caller's variable keeps its old
  // value.
  if (format) *format = binary ? NSPropertyListBinaryFormat_v1_0 : NSPropertyListXMLFormat_v1_0;
  return value;
}

NSData NSPropertyListSerialization::dataWithPropertyList(const PlistValue& plist,
                                                         NSPropertyListFormat format,
                                                         unsigned long) {
  // The format reported by a read cannot simply be passed back here: a list read from binary must
  // be written with the XML format.
  if (format != NSPropertyListXMLFormat_v1_0) {
    plist_codec::cannotWrite("only the XML format is written");
  }
  return NSData{plist_codec::writeXML(plist)};
}
