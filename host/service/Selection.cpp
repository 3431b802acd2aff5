/*
 * Turns a selection from either transport into file URLs that point into one shared buffer: a heap
 * string for a list, the mapping itself for a memfd. Both routes put every path through
 * pathProblem and throw at the first bad one, so the caller gets the whole selection or none of
 * it. For a memfd, checkSelectionFd has to run first, since selectionFromFd takes the size as
 * given and relies on the seals.
 */
#include "host/service/Selection.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/service/RequestError.h"

namespace {

[[noreturn]] void invalid(const std::string& message) {
  throw RequestError(RequestError::InvalidArgument, message);
}

// The folder flag comes from the spelling alone, with no look at the disk: "/tmp/" gives true,
// "/tmp" false.
bool endsInSlash(std::string_view path) {
  return !path.empty() && path.back() == '/';
}

}  // namespace

// The empty test comes first because front() needs a character. Length counts bytes, so 4095
// passes and 4096 does not.
const char* pathProblem(std::string_view path) {
  if (path.empty() || path.front() != '/') return "is not an absolute path";
  if (path.size() > selection_limits::kMaxPathBytes) return "is longer than 4095 bytes";
  if (path.find('\0') != std::string_view::npos) return "holds a NUL byte";
  return nullptr;
}

namespace {

// The message names the path by its place in the selection, made only when it is needed.
void checkPath(std::string_view path, std::size_t index) {
  if (const char* problem = pathProblem(path)) {
    invalid("path " + std::to_string(index + 1) + " " + problem);
  }
}

}  // namespace

NSURLArray selectionFromList(GVariant* paths) {
  const std::size_t count = g_variant_n_children(paths);
  if (count == 0) return nullptr;
  // Checked before the reserve below, so an oversized list costs no allocation.
  if (count > selection_limits::kMaxPaths) {
    invalid("more than " + std::to_string(selection_limits::kMaxPaths) + " paths");
  }
  // First the bytes, each path checked, into one buffer; then the URLs that share it.
  auto storage = std::make_shared<std::string>();
  // Offsets rather than pointers, because append can move the buffer. For "/a" and "/bc/" the ends
  // are 2 and 6, which later give the ranges 0 to 2 and 2 to 6.
  std::vector<std::size_t> ends;
  ends.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // This is a reference of our own, so each throw in the loop has to release it first.
    GVariant* child = g_variant_get_child_value(paths, i);
    gsize length = 0;
    const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(child, &length, 1));
    // An empty array comes back as a null pointer; it becomes an empty path, which pathProblem
    // then refuses.
    std::string_view path(bytes ? bytes : "", length);
    if (const char* problem = pathProblem(path)) {
      g_variant_unref(child);
      invalid("path " + std::to_string(i + 1) + " " + problem);
    }
    if (storage->size() + length > selection_limits::kMaxTotalBytes) {
      g_variant_unref(child);
      invalid("the paths exceed " + std::to_string(selection_limits::kMaxTotalBytes) + " bytes");
    }
    storage->append(path);
    ends.push_back(storage->size());
    g_variant_unref(child);
  }
  std::shared_ptr<const std::string> shared = std::move(storage);
  auto urls = std::make_shared<std::vector<NSURL>>();
  urls->reserve(count);
  std::size_t start = 0;
  for (std::size_t end : ends) {
    std::string_view path(shared->data() + start, end - start);
    urls->push_back(NSURL::fileURLWithPathInStorage(shared, start, end - start, endsInSlash(path)));
    start = end;
  }
  return urls;
}

std::size_t checkSelectionFd(int fd) {
  struct stat status {};
  if (fd < 0 || fstat(fd, &status) != 0) invalid("the selection's file descriptor is not open");
  if (!S_ISREG(status.st_mode)) invalid("the selection's file descriptor is not a memfd");
  // Files that do not support seals, such as ordinary ones on disk, make this call fail, which
  // gives -1.
  int seals = fcntl(fd, F_GET_SEALS);
  constexpr int kNeeded = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
  if (seals < 0) invalid("the selection's file descriptor is not a memfd");
  // All three seals must be set; further ones do no harm.
  if ((seals & kNeeded) != kNeeded) {
    invalid("the selection's memfd is not sealed against shrinking, growing and writing");
  }
  if (static_cast<std::uint64_t>(status.st_size) > selection_limits::kMaxTotalBytes) {
    invalid("the selection's memfd is larger than " +
            std::to_string(selection_limits::kMaxTotalBytes) + " bytes");
  }
  return static_cast<std::size_t>(status.st_size);
}

NSURLArray selectionFromFd(int fd, std::size_t size, std::uint32_t count) {
  if (count > selection_limits::kMaxPaths) {
    invalid("more than " + std::to_string(selection_limits::kMaxPaths) + " paths");
  }
  if (count == 0) {
    if (size != 0) invalid("the selection's memfd holds paths but the count is 0");
    return nullptr;
  }
  // mmap refuses a length of 0, and the look at the last byte below needs one to exist.
  if (size == 0) invalid("the selection's last path does not end in NUL");
  // The memfd is sealed against shrinking, growing and writing (checkSelectionFd), and seals are
  // never taken back: its pages can be mapped and shared by the URLs instead of copied, and
  // neither change nor go away under them.
  void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (mapped == MAP_FAILED)
    invalid(std::string("cannot map the selection's memfd: ") + std::strerror(errno));
  // The deleter carries the size because munmap needs it. The mapping outlives the descriptor and
  // goes with its last owner, also when a check below throws.
  std::shared_ptr<const char> shared(static_cast<const char*>(mapped), [size](const char* bytes) {
    munmap(const_cast<char*>(bytes), size);
  });
  const char* data = shared.get();
  // With a NUL as the last byte, the memchr below finds one from every start within the buffer, so
  // its result is never null.
  if (data[size - 1] != '\0') invalid("the selection's last path does not end in NUL");
  auto urls = std::make_shared<std::vector<NSURL>>();
  urls->reserve(count);
  std::size_t start = 0;
  // For the six bytes "/a" NUL "/b" NUL, the ends found are 2 and 5, and start goes 0, 3, 6, where
  // the loop stops.
  while (start < size) {
    const void* nul = std::memchr(data + start, '\0', size - start);
    std::size_t end = static_cast<const char*>(nul) - data;
    // Tested before adding, so the vector never grows past what was reserved.
    if (urls->size() == count) {
      invalid("the selection's memfd holds more than " + std::to_string(count) + " paths");
    }
    std::string_view path(data + start, end - start);
    checkPath(path, urls->size());
    urls->push_back(NSURL::fileURLWithPathInStorage(shared, start, path.size(), endsInSlash(path)));
    start = end + 1;
  }
  if (urls->size() != count) {
    invalid("the selection's memfd holds " + std::to_string(urls->size()) + " paths, not " +
            std::to_string(count));
  }
  return urls;
}

std::optional<NSURL> targetFromBytes(std::string_view path) {
  // Has to come before pathProblem, which counts an empty path as an error.
  if (path.empty()) return std::nullopt;
  if (const char* problem = pathProblem(path)) invalid(std::string("the target ") + problem);
  // A target is marked as a folder with or without a slash at its end.
  return NSURL::fileURLWithPath(path, true);
}
