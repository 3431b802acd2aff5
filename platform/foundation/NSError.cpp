/*
 * Builds errors from a domain, a code and user info, and turns POSIX error numbers into Cocoa file
 * errors. The write and read factories differ only in their code table; both store the original
 * number in a nested dictionary. posixCode reads that dictionary back, so its key names and value
 * types must stay the same on both sides.
 */
#include "platform/foundation/NSError.h"

#include <cerrno>
#include <cstring>

namespace {
std::string describe(const std::string& domain, long code, const NSDictionary& userInfo) {
  auto it = userInfo.find(NSLocalizedDescriptionKey);
  // A description that is not a string is ignored, and the generated sentence is used.
  if (it != userInfo.end() && it->second.stringValue()) return *it->second.stringValue();
  return "The operation couldn\xE2\x80\x99t be completed. (" + domain + " error " +
         std::to_string(code) + ".)";
}
}  // namespace

// The base class is initialised first, so describe sees the domain and user info before they are
// moved from.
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

// Read codes differ even for the same number: ENOENT gives 260 here but 4 from the write table.
long cocoaReadCode(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return NSFileReadNoPermissionError;
    case ENOENT:
      return NSFileReadNoSuchFileError;
    default:
      return NSFileReadUnknownError;
  }
}

// For example, EACCES (13) from a write gives Cocoa code 513 with 13 underneath, and posixCode
// then returns 13.
NSError withUnderlying(long cocoaCode, int posixErrno, const std::string& path) {
  NSDictionary underlying{{"domain", NSPOSIXErrorDomain},
                          {"code", std::int64_t{posixErrno}},
                          {"description", std::string(std::strerror(posixErrno))}};
  return NSError(NSCocoaErrorDomain, cocoaCode,
                 {{NSFilePathErrorKey, path}, {NSUnderlyingErrorKey, underlying}});
}

}  // namespace

NSError NSError::fileError(int posixErrno, const std::string& path) {
  return withUnderlying(cocoaFileCode(posixErrno), posixErrno, path);
}

NSError NSError::fileReadError(int posixErrno, const std::string& path) {
  return withUnderlying(cocoaReadCode(posixErrno), posixErrno, path);
}

int NSError::posixCode() const {
  auto underlying = userInfo_.find(NSUnderlyingErrorKey);
  const NSDictionary* details =
      underlying == userInfo_.end() ? nullptr : underlying->second.dictionaryValue();
  if (!details) return 0;
  auto domain = details->find("domain");
  auto code = details->find("code");
  // A number from another domain is not an errno value, so it counts as none.
  if (domain == details->end() || code == details->end() || !domain->second.stringValue() ||
      *domain->second.stringValue() != NSPOSIXErrorDomain) {
    return 0;
  }
  return static_cast<int>(code->second.integerValue().value_or(0));
}
