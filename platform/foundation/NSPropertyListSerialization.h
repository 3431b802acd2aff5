// Property lists in the platform's encodings: reads XML and binary, writes XML 1.0.
//
// libplist 2.2 was the first choice and was replaced: its recursive readers overflow the stack on
// deeply nested files, it reads a dictionary in quadratic time, and it changes values it carries
// (integers above 2^63-1, dates outside 1932..2069, -0.0, carriage returns, control characters).
// Expat reads the XML; the binary reader and the XML writer are in PropertyListBinary.cpp and
// PropertyListXML.cpp.
#pragma once

#include "platform/foundation/PlistValue.h"

enum NSPropertyListFormat : unsigned long {
  NSPropertyListOpenStepFormat = 1,
  NSPropertyListXMLFormat_v1_0 = 100,
  NSPropertyListBinaryFormat_v1_0 = 200,
};

enum NSPropertyListReadOptions : unsigned long {
  NSPropertyListImmutable = 0,
};

struct NSPropertyListSerialization {
  // The property list in the bytes. Throws NSError (Cocoa domain) with
  // NSPropertyListReadCorruptError only when the bytes are not a property list at all. A property
  // list that cannot be taken in whole gives another code: NSFileReadTooLargeError when it nests
  // deeper than 256 containers or its shared objects would build far more than its size,
  // NSFeatureUnsupportedError when it holds what the value model cannot carry (see
  // PropertyListCodecs.h), NSFileReadUnknownStringEncodingError for an unknown XML encoding.
  // The format found is reported through `format` when given.
  static PlistValue propertyListWithData(const NSData& data, unsigned long options,
                                         NSPropertyListFormat* format);

  // The bytes of the property list in the XML format. Throws NSError (Cocoa domain,
  // NSPropertyListWriteInvalidError) for another format and for a value that XML cannot carry
  // exactly (see PropertyListCodecs.h); nothing is ever written in a lossy or damaging form.
  static NSData dataWithPropertyList(const PlistValue& plist, NSPropertyListFormat format,
                                     unsigned long options);
};
