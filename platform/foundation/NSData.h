// Whole-file reads and writes.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/NSURL.h"
#include "platform/foundation/PlistValue.h"

enum NSDataWritingOptions : unsigned long {
  NSDataWritingAtomic = 1,
};

struct NSDataIO {
  // The whole file, or nothing when it is missing or cannot be read.
  static std::optional<NSData> dataWithContentsOfURL(const NSURL& url);

  // Writes the whole file. With NSDataWritingAtomic the bytes go to a new temporary file in the
  // same folder (unnamed until complete where the file system allows, else made exclusively under
  // an unpredictable name, never through a link), are flushed to disk and renamed over the
  // target, and the folder is flushed: a reader sees the old file or the new one, never part of
  // one. On failure the previous file is untouched, no temporary file is left, and an NSError in
  // the Cocoa domain is thrown. A temporary file left by a writer that was killed is removed by
  // the next write.
  static void writeToURL(const NSData& data, const NSURL& url, NSDataWritingOptions options);
};
