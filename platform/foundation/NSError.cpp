/*
 * Builds errors whose message is fixed at construction, from the user-info's description or else
 * from the domain and code, and maps an errno to a Cocoa code before going through that same
 * constructor.
 */
#include "platform/foundation/NSError.h"

#include <cerrno>
#include <cstring>

namespace {
std::string describe(const std::string& domain, long code, const NSDictionary& userInfo) {
  auto it = userInfo.find(NSLocalizedDescriptionKey);
  // A description that is not a string is passed over; code 4 in NSCocoaErrorDomain then ends in
  // "(NSCocoaErrorDomain error 4.)".
  if (it != userInfo.end() && it->second.stringValue()) return *it->second.stringValue();
  return "The operation couldn\xE2\x80\x99t be completed. (" + domain + " error " +
         std::to_string(code) + ".)";
}
}  // namespace

// The base class is initialised first, so describe reads domain and userInfo before the members
// move from them.
NSError::NSError(std::string domain, long code, NSDictionary userInfo)
    : std::runtime_error(describe(domain, code, userInfo)),
      domain_(std::move(domain)),
      code_(code),
      userInfo_(std::move(userInfo)) {}

namespace {
long cocoaFileCode(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return NSFileWriteNoPermissionError;
    case ENOSPC:
    case EDQUOT:
      return NSFileWriteOutOfSpaceError;
    case EROFS:
      return NSFileWriteVolumeReadOnlyError;
    case ENAMETOOLONG:
      return NSFileWriteInvalidFileNameError;
    case EEXIST:
      return NSFileWriteFileExistsError;
    case ENOENT:
      return NSFileNoSuchFileError;
    default:
      return NSFileWriteUnknownError;
  }
}
}  // namespace

NSError NSError::fileError(int posixErrno, const std::string& path) {
  long cocoaCode = cocoaFileCode(posixErrno);
  // The POSIX error is nested as a plain dictionary, not as an NSError.
  NSDictionary underlying{{"domain", NSPOSIXErrorDomain},
                          {"code", std::int64_t{posixErrno}},
                          {"description", std::string(std::strerror(posixErrno))}};
  return NSError(NSCocoaErrorDomain, cocoaCode,
                 {{NSFilePathErrorKey, path}, {NSUnderlyingErrorKey, underlying}});
}
