/*
 * Keeps one atomic pointer to the table of calls in use, which starts at a constant table of the
 * system's own; use, useSystem and a saved state's function each swap that pointer whole.
 */
#include "platform/foundation/FileSystemCalls.h"

#include <unistd.h>

#include <atomic>

namespace posix {
namespace {

// Filled by position, so the entries must follow the order of the struct's members.
const FileSystemCalls systemCalls{
    [](int dir, const char* path, int flags, mode_t mode) {
      // openat is variadic, so a lambda gives it the member's fixed signature.
      return ::openat(dir, path, flags, mode);
    },
    ::read,
    ::write,
    ::close,
    [](int fd, struct stat* info) { return ::fstat(fd, info); },
    [](int dir, const char* path, struct stat* info, int flags) {
      return ::fstatat(dir, path, info, flags);
    },
    ::fchmod,
    ::fsync,
    ::linkat,
    ::renameat,
    ::unlinkat,
    ::mkdirat,
    ::readlinkat,
    ::faccessat,
};

std::atomic<const FileSystemCalls*> current{&systemCalls};

}  // namespace

const FileSystemCalls& FileSystemCalls::system() {
  return systemCalls;
}

void FileSystemCalls::use(const FileSystemCalls& calls) {
  current.store(&calls);
}

void FileSystemCalls::useSystem() {
  current.store(&systemCalls);
}

std::function<void()> FileSystemCalls::saveState() {
  // Captures the pointer alone, so the saved table must still exist when the function runs.
  return [saved = current.load()] { current.store(saved); };
}

const FileSystemCalls& fileSystem() {
  return *current.load();
}

}  // namespace posix
