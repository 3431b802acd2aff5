// Errors as the platform reports them: a domain, a code and a user-info dictionary. Throwing APIs
// of the stand-ins throw NSError itself, so a caller sees all three.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/foundation/PlistValue.h"

inline constexpr const char* NSCocoaErrorDomain = "NSCocoaErrorDomain";
inline constexpr const char* NSPOSIXErrorDomain = "NSPOSIXErrorDomain";

inline constexpr const char* NSFilePathErrorKey = "NSFilePath";
inline constexpr const char* NSUnderlyingErrorKey = "NSUnderlyingError";
inline constexpr const char* NSLocalizedDescriptionKey = "NSLocalizedDescription";

// Cocoa error codes.
enum : long {
  NSFileNoSuchFileError = 4,
  NSFileReadUnknownError = 256,
  NSFileReadNoPermissionError = 257,
  NSFileReadCorruptFileError = 259,
  NSFileReadNoSuchFileError = 260,
  NSFileReadTooLargeError = 263,
  NSFileReadUnknownStringEncodingError = 264,
  NSFileWriteUnknownError = 512,
  NSFileWriteNoPermissionError = 513,
  NSFileWriteInvalidFileNameError = 514,
  NSFileWriteFileExistsError = 516,
  NSFileWriteOutOfSpaceError = 640,
  NSFileWriteVolumeReadOnlyError = 642,
  NSFeatureUnsupportedError = 3328,
  NSPropertyListReadCorruptError = 3840,
  NSPropertyListWriteInvalidError = 3851,
};

class NSError : public std::runtime_error {
 public:
  NSError(std::string domain, long code, NSDictionary userInfo = {});

  const std::string& domain() const { return domain_; }
  long code() const { return code_; }
  const NSDictionary& userInfo() const { return userInfo_; }
  // The user-info's description where it has one, else "The operation couldn't be completed.
  // (domain error code.)" as the platform words it.
  std::string localizedDescription() const { return what(); }

  // The Cocoa error for a file operation that failed with a POSIX error, which it carries
  // underneath: NSFileWriteNoPermissionError for EACCES, NSFileWriteFileExistsError for EEXIST,
  // and so on, NSFileWriteUnknownError for the rest.
  static NSError fileError(int posixErrno, const std::string& path);
  // The same for a read: NSFileReadNoPermissionError for EACCES, NSFileReadNoSuchFileError for
  // ENOENT, NSFileReadUnknownError for the rest.
  static NSError fileReadError(int posixErrno, const std::string& path);
  // The POSIX error under a file error, 0 when there is none.
  int posixCode() const;

 private:
  std::string domain_;
  long code_;
  NSDictionary userInfo_;
};
