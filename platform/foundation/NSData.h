// Bytes, with whole-file reads and writes.
#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class NSError;
class NSURL;

enum NSDataReadingOptions : unsigned long {
  NSDataReadingUncached = 2,
};

enum NSDataWritingOptions : unsigned long {
  NSDataWritingAtomic = 1,
};

struct NSData {
  std::string bytes;

  // The whole file, or nothing when it is missing, is not a regular file or cannot be read; then
  // `error`, when given, receives the Cocoa file error. Opening never blocks (a FIFO or a device
  // at the path is not read). `maxLength`, an addition of this stand-in, bounds what a caller is
  // prepared to hold: a longer file is not read, with NSFileReadTooLargeError.
  static std::optional<NSData> dataWithContentsOfURL(
      const NSURL& url, NSDataReadingOptions options = NSDataReadingOptions{},
      std::optional<NSError>* error = nullptr,
      std::size_t maxLength = std::numeric_limits<std::size_t>::max());

  // Writes the whole file. With NSDataWritingAtomic the bytes go to a new temporary file in the
  // same folder (unnamed until complete where the file system allows, else made exclusively under
  // an unpredictable name, never through a link), are flushed to disk and renamed over the
  // target, and the folder is flushed: a reader sees the old file or the new one, never part of
  // one. The new file keeps the permission bits of the regular file it replaces. On failure the
  // previous file is untouched, no temporary file is left, and an NSError in the Cocoa domain is
  // thrown. A temporary file left by a writer that was killed is removed by the next write.
  void writeToURL(const NSURL& url, NSDataWritingOptions options) const;

  friend bool operator==(const NSData&, const NSData&) = default;
};
