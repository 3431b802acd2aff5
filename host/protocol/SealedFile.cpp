/*
 * Packs bytes into a sealed in-memory file on the sending side and, on the receiving side, checks
 * such a file before its contents are used. A sender calls sealedPathsMemfd or sealedMemfd; a
 * receiver takes the descriptor with receivedFd, then runs checkSealed before mapSealed, the order
 * readSealedText follows for text. mapSealed checks neither seals nor size itself, so it depends
 * on that order. A descriptor passed in is left open, and one returned belongs to whoever called.
 */
#include "host/protocol/SealedFile.h"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace trovik_protocol {

namespace {

constexpr int kNeededSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

// A write may take fewer bytes than asked, so the rest is offered again until none is left. An
// interrupted call is retried, a return of 0 counts as failure so that the loop cannot spin, and
// empty input succeeds without writing.
bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int sealedMemfd(const char* name, std::string_view bytes) {
  int fd = memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  // The bytes go in first, since the write seal refuses later writes. The rewind matters because a
  // descriptor passed on shares its file offset.
  if (!writeAll(fd, bytes.data(), bytes.size()) ||
      fcntl(fd, F_ADD_SEALS, kNeededSeals | F_SEAL_SEAL) != 0 || lseek(fd, 0, SEEK_SET) != 0) {
    // close may overwrite errno, which the caller reads for the cause.
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

int sealedPathsMemfd(const std::vector<std::string>& paths, GError** error) {
  std::size_t total = 0;
  // One extra byte for each path's terminator: "/a" and "/bc" need 3 + 4 = 7 bytes.
  for (const std::string& path : paths) total += path.size() + 1;
  std::string buffer;
  buffer.reserve(total);
  for (const std::string& path : paths) {
    buffer += path;
    buffer.push_back('\0');
  }
  int fd = sealedMemfd("trovik-selection", buffer);
  if (fd < 0) {
    int code = errno;
    g_set_error(error, G_IO_ERROR, g_io_error_from_errno(code), "the selection's memfd: %s",
                g_strerror(code));
  }
  return fd;
}

int receivedFd(GDBusMessage* message, gint32 handle) {
  GUnixFDList* fds = message ? g_dbus_message_get_unix_fd_list(message) : nullptr;
  // The handle is a signed number from the message, so both ends are checked: with two descriptors
  // only 0 and 1 pass.
  if (!fds || handle < 0 || handle >= g_unix_fd_list_get_length(fds)) return -1;
  return g_unix_fd_list_get(fds, handle, nullptr);
}

bool checkSealed(int fd, const char* what, std::uint64_t& size, std::string& problem) {
  const std::string name = std::string("the ") + what + "'s ";
  struct stat status {};
  if (fd < 0 || fstat(fd, &status) != 0) {
    problem = name + "file descriptor is not open";
    return false;
  }
  int seals = S_ISREG(status.st_mode) ? fcntl(fd, F_GET_SEALS) : -1;
  if (seals < 0) {
    problem = name + "file descriptor is not a memfd";
    return false;
  }
  // Further seals are accepted, but all three needed ones must be present.
  if ((seals & kNeededSeals) != kNeededSeals) {
    problem = name + "memfd is not sealed against shrinking, growing and writing";
    return false;
  }
  // Read after the seals are known to hold, so this size is final.
  size = static_cast<std::uint64_t>(status.st_size);
  return true;
}

std::shared_ptr<const char> mapSealed(int fd, std::size_t size, std::string& problem) {
  // mmap refuses a length of 0. The pointer is non-null, so an empty file is not taken for a
  // failure.
  if (size == 0) return std::shared_ptr<const char>("", [](const char*) {});
  // Sealed against writing and shrinking: the pages can be shared instead of copied, and neither
  // change nor go away under the reader.
  void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (mapped == MAP_FAILED) {
    problem = std::string("cannot map the memfd: ") + std::strerror(errno);
    return nullptr;
  }
  return std::shared_ptr<const char>(static_cast<const char*>(mapped), [size](const char* bytes) {
    munmap(const_cast<char*>(bytes), size);
  });
}

std::shared_ptr<const std::string> readSealedText(int fd, std::uint64_t length,
                                                  std::string& problem) {
  std::uint64_t size = 0;
  if (!checkSealed(fd, "copy", size, problem)) return nullptr;
  // Checked before mapping, because reading pages past the file's end would raise SIGBUS. A longer
  // file is fine: length 5 of 8 bytes gives the first 5, while length 9 is refused.
  if (length > kMaxText || size < length) {
    problem = "the copy's memfd does not hold the text's length";
    return nullptr;
  }
  std::shared_ptr<const char> bytes = mapSealed(fd, std::size_t(length), problem);
  if (!bytes) return nullptr;
  return std::make_shared<const std::string>(bytes.get(), std::size_t(length));
}

}  // namespace trovik_protocol
