#include "platform/foundation/NSData.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/foundation/FileSystemCalls.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSURL.h"

namespace {

// Every file operation here makes its system calls through the seam, taken once at its start.
using posix::FileSystemCalls;

class FileDescriptor {
 public:
  FileDescriptor(const FileSystemCalls& calls, int fd) : calls_(calls), fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) calls_.close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now and reports whether the close succeeded.
  bool close() {
    int fd = fd_;
    fd_ = -1;
    return calls_.close(fd) == 0;
  }

 private:
  const FileSystemCalls& calls_;
  int fd_;
};

bool writeAll(const FileSystemCalls& calls, int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = calls.write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string randomSuffix() {
  static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char random[12];
  std::size_t got = 0;
  while (got < sizeof random) {
    ssize_t n = getrandom(random + got, sizeof random - got, 0);
    if (n < 0 && errno != EINTR) break;
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  std::string suffix;
  for (unsigned char r : random) suffix.push_back(alphabet[r % (sizeof alphabet - 1)]);
  return suffix;
}

[[noreturn]] void fail(int error, const std::string& path) {
  throw NSError::fileError(error, path);
}

// Temporary files are named "." + target + ".tmp-" + the writer's process id + "-" + random
// letters, so that one left by a writer that died (killed between naming its finished file and
// renaming it) can be told apart from one that a live writer is about to rename.
std::string temporaryPrefix(const std::string& name) {
  return "." + name + ".tmp-";
}

void removeAbandonedTemporaries(const FileSystemCalls& calls, int dir, const std::string& name) {
  int fd = calls.openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return;
  DIR* listing = ::fdopendir(fd);
  if (!listing) {
    calls.close(fd);
    return;
  }
  std::string prefix = temporaryPrefix(name);
  std::vector<std::string> abandoned;
  while (dirent* entry = ::readdir(listing)) {
    std::string_view file(entry->d_name);
    if (file.substr(0, prefix.size()) != prefix) continue;
    std::string_view rest = file.substr(prefix.size());
    pid_t pid = 0;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    if (ec != std::errc() || end == rest.data() || *end != '-' || pid <= 0) continue;
    if (pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH) abandoned.emplace_back(file);
  }
  ::closedir(listing);
  for (const std::string& file : abandoned) calls.unlinkat(dir, file.c_str(), 0);
}

// The permission bits that a new file replacing `name` is to have: those of the regular file there
// now, or none to set when there is none. When what is there cannot be looked at, the write
// fails: a private file must not come back readable by others.
std::optional<mode_t> modeToKeep(const FileSystemCalls& calls, int dir, const std::string& name,
                                 const std::string& path) {
  struct stat info;
  if (calls.fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return std::nullopt;
    fail(errno, path);
  }
  if (!S_ISREG(info.st_mode)) return std::nullopt;
  return info.st_mode & 07777;
}

// Links at most this deep, as the kernel allows in a path, before giving up with ELOOP.
constexpr int kMaxLinks = 40;

void splitPath(const std::string& path, std::string& folder, std::string& name) {
  std::size_t slash = path.rfind('/');
  folder = slash == 0 ? "/" : slash == std::string::npos ? "." : path.substr(0, slash);
  name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file that writing `path` is to replace: `path` itself, or where the symbolic link there
// points, link after link (a dangling link's target included), so that the link a dotfile manager
// made stays a link and the file it points at gets the new bytes. `dir` is left open on the
// target's folder and `name` holds the target's name in it.
std::string followLinks(const FileSystemCalls& calls, const std::string& path,
                        std::optional<FileDescriptor>& dir, std::string& name) {
  std::string target = path;
  for (int links = 0;; ++links) {
    std::string folder;
    splitPath(target, folder, name);
    dir.emplace(calls,
                calls.openat(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (dir->get() < 0) fail(errno, target);
    struct stat info;
    if (calls.fstatat(dir->get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return target;
      fail(errno, target);
    }
    if (!S_ISLNK(info.st_mode)) return target;
    if (links == kMaxLinks) fail(ELOOP, path);
    char buffer[PATH_MAX];
    ssize_t length = calls.readlinkat(dir->get(), name.c_str(), buffer, sizeof buffer);
    if (length < 0) fail(errno, target);
    if (static_cast<std::size_t>(length) >= sizeof buffer) fail(ENAMETOOLONG, target);
    std::string pointsAt(buffer, static_cast<std::size_t>(length));
    if (pointsAt.empty()) fail(ENOENT, target);
    target = pointsAt.front() == '/' ? pointsAt : (folder == "/" ? "" : folder) + "/" + pointsAt;
  }
}

void writeAtomically(const FileSystemCalls& calls, const std::string& bytes,
                     const std::string& requested) {
  std::optional<FileDescriptor> folder;
  std::string name;
  // From here on errors name the file actually written.
  const std::string path = followLinks(calls, requested, folder, name);
  FileDescriptor& dir = *folder;
  // The rename needs only the folder's permission; a file the user may not write (made read-only
  // on purpose, or someone else's behind a link) is not replaced all the same.
  if (calls.faccessat(dir.get(), name.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT) {
    fail(errno, path);
  }
  removeAbandonedTemporaries(calls, dir.get(), name);
  std::optional<mode_t> mode = modeToKeep(calls, dir.get(), name, path);
  auto keepMode = [&](int fd) { return !mode || calls.fchmod(fd, *mode) == 0; };

  auto newName = [&] {
    return temporaryPrefix(name) + std::to_string(::getpid()) + "-" + randomSuffix();
  };
  std::string temporary;

  // Where the file system allows it, the new file has no name until it is complete, so a writer
  // killed while writing leaves nothing behind.
  FileDescriptor unnamed(calls,
                         calls.openat(dir.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
  if (unnamed.get() >= 0) {
    if (!writeAll(calls, unnamed.get(), bytes) || !keepMode(unnamed.get()) ||
        calls.fsync(unnamed.get()) != 0) {
      fail(errno, path);
    }
    std::string self = "/proc/self/fd/" + std::to_string(unnamed.get());
    for (int attempt = 0; attempt < 100 && temporary.empty(); ++attempt) {
      std::string candidate = newName();
      if (calls.linkat(AT_FDCWD, self.c_str(), dir.get(), candidate.c_str(), AT_SYMLINK_FOLLOW) ==
          0) {
        temporary = candidate;
      } else if (errno != EEXIST) {
        break;  // no /proc to name it through: write a named file instead
      }
    }
  }

  if (temporary.empty()) {
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
      temporary = newName();
      fd = calls.openat(dir.get(), temporary.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0 && errno != EEXIST) fail(errno, path);
    }
    if (fd < 0) fail(EEXIST, path);
    FileDescriptor file(calls, fd);
    auto discard = [&](int error) {
      calls.unlinkat(dir.get(), temporary.c_str(), 0);
      fail(error, path);
    };
    if (!writeAll(calls, file.get(), bytes) || !keepMode(file.get())) discard(errno);
    if (calls.fsync(file.get()) != 0) discard(errno);
    if (!file.close()) discard(errno);
  }

  if (calls.renameat(dir.get(), temporary.c_str(), dir.get(), name.c_str()) != 0) {
    int error = errno;
    calls.unlinkat(dir.get(), temporary.c_str(), 0);
    fail(error, path);
  }
  // The new file is in place; a folder that cannot be flushed changes nothing a reader sees.
  calls.fsync(dir.get());
}

}  // namespace

std::optional<NSData> NSData::dataWithContentsOfURL(const NSURL& url, NSDataReadingOptions,
                                                    std::optional<NSError>* error,
                                                    std::size_t maxLength) {
  const FileSystemCalls& calls = posix::fileSystem();
  std::string path(url.path());
  auto failed = [&](NSError reason) -> std::optional<NSData> {
    if (error) *error = std::move(reason);
    return std::nullopt;
  };
  auto tooLarge = [&] {
    return failed(NSError(NSCocoaErrorDomain, NSFileReadTooLargeError,
                          {{NSFilePathErrorKey, path},
                           {NSLocalizedDescriptionKey, "The file is too large to be read."}}));
  };
  FileDescriptor file(
      calls, calls.openat(AT_FDCWD, path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
  if (file.get() < 0) return failed(NSError::fileReadError(errno, path));
  struct stat info;
  if (calls.fstat(file.get(), &info) != 0) return failed(NSError::fileReadError(errno, path));
  if (!S_ISREG(info.st_mode)) {
    return failed(NSError::fileReadError(S_ISDIR(info.st_mode) ? EISDIR : EINVAL, path));
  }
  if (static_cast<std::uintmax_t>(info.st_size) > maxLength) return tooLarge();
  // Read the size the file has now, then whatever it has grown by since, up to the bound.
  NSData data;
  data.bytes.resize(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  while (done < data.bytes.size()) {
    ssize_t n = calls.read(file.get(), data.bytes.data() + done, data.bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(NSError::fileReadError(errno, path));
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  data.bytes.resize(done);
  char more[4096];
  while (true) {
    ssize_t n = calls.read(file.get(), more, sizeof more);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(NSError::fileReadError(errno, path));
    if (n == 0) break;
    if (static_cast<std::size_t>(n) > maxLength - data.bytes.size()) return tooLarge();
    data.bytes.append(more, static_cast<std::size_t>(n));
  }
  return data;
}

void NSData::writeToURL(const NSURL& url, NSDataWritingOptions options) const {
  const FileSystemCalls& calls = posix::fileSystem();
  std::string path(url.path());
  if (options & NSDataWritingAtomic) {
    writeAtomically(calls, bytes, path);
    return;
  }
  FileDescriptor file(
      calls, calls.openat(AT_FDCWD, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.get() < 0) fail(errno, path);
  if (!writeAll(calls, file.get(), bytes) || !file.close()) fail(errno, path);
}
