// The few system calls through which files are read whole, written atomically and folders made,
// behind a seam. By default they are the system's own; a test can point them at calls of its
// own, to make any one of them fail as a disk, a full volume or a signal would, and see that
// every failure is reported and leaves the old file whole and nothing behind.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <functional>

namespace posix {

struct FileSystemCalls {
  int (*openat)(int dir, const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buffer, size_t length);
  ssize_t (*write)(int fd, const void* bytes, size_t length);
  // Releases the descriptor even when it reports an error, as close(2) does on Linux.
  int (*close)(int fd);
  int (*fstat)(int fd, struct stat* info);
  int (*fstatat)(int dir, const char* path, struct stat* info, int flags);
  int (*fchmod)(int fd, mode_t mode);
  int (*fsync)(int fd);
  int (*linkat)(int fromDir, const char* from, int toDir, const char* to, int flags);
  int (*renameat)(int fromDir, const char* from, int toDir, const char* to);
  int (*unlinkat)(int dir, const char* path, int flags);
  int (*mkdirat)(int dir, const char* path, mode_t mode);
  ssize_t (*readlinkat)(int dir, const char* path, char* buffer, size_t length);
  // Whether the calling user may write the file (AT_EACCESS: by its effective ids).
  int (*faccessat)(int dir, const char* path, int mode, int flags);

  // The system's own calls.
  static const FileSystemCalls& system();

  // Host- and test-side control of the seam. The calls given are used from then on, by every
  // thread, until the next change; they must outlive their use.
  static void use(const FileSystemCalls& calls);
  // The system's own calls again.
  static void useSystem();
  // What is used now; calling the result puts it back (for test fixtures).
  static std::function<void()> saveState();
};

// The calls in use now. An operation takes them once, at its start, and uses them throughout.
const FileSystemCalls& fileSystem();

}  // namespace posix
