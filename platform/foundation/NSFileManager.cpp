/*
 * Answers questions about paths and creates folders through the replaceable table of system calls
 * that posix::fileSystem() returns. Folder creation walks the path from the root down, so each
 * parent exists before its child is made. A failure at any level is thrown as an NSError that
 * names the folder the caller asked for.
 */
#include "platform/foundation/NSFileManager.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "platform/foundation/FileSystemCalls.h"
#include "platform/foundation/NSError.h"

NSFileManager& NSFileManager::defaultManager() {
  static NSFileManager manager;
  return manager;
}

bool NSFileManager::fileExistsAtPath(const std::string& path, bool* isDirectory) const {
  struct stat info;
  // Flag 0 follows links, so a link to nothing counts as absent; isDirectory is then left
  // unwritten.
  if (posix::fileSystem().fstatat(AT_FDCWD, path.c_str(), &info, 0) != 0) return false;
  if (isDirectory) *isDirectory = S_ISDIR(info.st_mode);
  return true;
}

NSURL NSFileManager::homeDirectoryForCurrentUser() const {
  const char* home = std::getenv("HOME");
  // An unset, empty or relative HOME gives "/".
  return NSURL::fileURLWithPath(home && *home == '/' ? home : "/", true);
}

namespace {

bool isDirectory(const std::string& path) {
  bool directory = false;
  return NSFileManager::defaultManager().fileExistsAtPath(path, &directory) && directory;
}

void makeOne(const std::string& path, const std::string& requested) {
  const posix::FileSystemCalls& calls = posix::fileSystem();
  if (calls.mkdirat(AT_FDCWD, path.c_str(), 0777) == 0) return;
  // Saved at once, because the fstatat below may overwrite errno.
  int error = errno;
  if (error == EEXIST) {
    // Something is there: fine when it is a folder. When it cannot be looked at, that is the
    // failure to report, not that something exists.
    struct stat info;
    if (calls.fstatat(AT_FDCWD, path.c_str(), &info, 0) == 0) {
      // Also covers a folder that another process made in the meantime.
      if (S_ISDIR(info.st_mode)) return;
    } else if (errno != ENOENT) {
      error = errno;
    }
  }
  throw NSError::fileError(error, requested);
}

}  // namespace

void NSFileManager::createDirectoryAtURL(const NSURL& url, bool withIntermediateDirectories,
                                         const std::optional<NSDictionary>&) const {
  std::string path(url.path());
  if (!withIntermediateDirectories) {
    makeOne(path, path);
    return;
  }
  // The search starts at 1 to skip the root's slash: "/a/b/c" yields "/a" and "/a/b", and the last
  // call makes the full path.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    std::string parent = path.substr(0, slash);
    if (!isDirectory(parent)) makeOne(parent, path);
  }
  makeOne(path, path);
}
