// Property lists in the platform's encodings, on libplist: reads XML and binary, writes XML 1.0.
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
  // The property list in the bytes. Throws NSError (Cocoa domain, NSPropertyListReadCorruptError)
  // when the bytes are not one. The format found is reported through `format` when given.
  static PlistValue propertyListWithData(const NSData& data, unsigned long options,
                                         NSPropertyListFormat* format);

  // The bytes of the property list in the given format. Throws NSError (Cocoa domain,
  // NSPropertyListWriteInvalidError) for a format it does not write.
  static NSData dataWithPropertyList(const PlistValue& plist, NSPropertyListFormat format,
                                     unsigned long options);
};
