/*
 * Both forms of a selection are checked path by path and end as URLs that point into one shared
 * block of bytes: a string built here for the list, the mapped file itself for a memfd. The block
 * lives as long as a URL holds it. For a memfd the steps are to take the descriptor from the
 * message, check it for its size, then pass that size on to build the URLs. Every refusal leaves
 * as an InvalidArgument error.
 */
#include "host/service/ReceivedSelection.h"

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

#include "host/protocol/Context.h"
#include "host/protocol/SealedFile.h"
#include "host/service/RequestError.h"

namespace {

[[noreturn]] void invalid(const std::string& message) {
  throw RequestError(RequestError::InvalidArgument, message);
}

bool endsInSlash(std::string_view path) {
  return !path.empty() && path.back() == '/';
}

}  // namespace

using trovik_protocol::pathProblem;

namespace {

// The message names the path by its place in the selection, made only when it is needed.
void checkPath(std::string_view path, std::size_t index) {
  if (const char* problem = pathProblem(path)) {
    // Counted from 1 in the message: index 0 is reported as path 1.
    invalid("path " + std::to_string(index + 1) + " " + problem);
  }
}

}  // namespace

NSURLArray selectionFromList(GVariant* paths) {
  const std::size_t count = g_variant_n_children(paths);
  if (count == 0) return nullptr;
  if (count > selection_limits::kMaxPaths) {
    invalid("more than " + std::to_string(selection_limits::kMaxPaths) + " paths");
  }
  // First the bytes, each path checked, into one buffer; then the URLs that share it.
  auto storage = std::make_shared<std::string>();
  // End offsets rather than pointers, since the buffer may move while it grows. The paths "/a" and
  // "/b/" give ends 2 and 5, so the second URL covers 3 bytes from offset 2 and is a folder.
  std::vector<std::size_t> ends;
  ends.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    GVariant* child = g_variant_get_child_value(paths, i);
    gsize length = 0;
    const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(child, &length, 1));
    std::string_view path(bytes ? bytes : "", length);
    if (const char* problem = pathProblem(path)) {
      // The child is a reference of our own, and invalid() throws, so it must be dropped first.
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

int receivedSelectionFd(GDBusMethodInvocation* invocation, gint32 handle) {
  int fd = trovik_protocol::receivedFd(g_dbus_method_invocation_get_message(invocation), handle);
  if (fd < 0) invalid("the selection's file descriptor did not come with the call");
  return fd;
}

std::size_t checkSelectionFd(int fd) {
  std::uint64_t size = 0;
  std::string problem;
  if (!trovik_protocol::checkSealed(fd, "selection", size, problem)) invalid(problem);
  // Compared while still 64 bits wide, before the narrowing to size_t.
  if (size > selection_limits::kMaxTotalBytes) {
    invalid("the selection's memfd is larger than " +
            std::to_string(selection_limits::kMaxTotalBytes) + " bytes");
  }
  return static_cast<std::size_t>(size);
}

NSURLArray selectionFromFd(int fd, std::size_t size, std::uint32_t count) {
  // Checked before the count is used to reserve memory.
  if (count > selection_limits::kMaxPaths) {
    invalid("more than " + std::to_string(selection_limits::kMaxPaths) + " paths");
  }
  if (count == 0) {
    if (size != 0) invalid("the selection's memfd holds paths but the count is 0");
    return nullptr;
  }
  // Also keeps the look at the last byte below from reading before the start of the mapping.
  if (size == 0) invalid("the selection's last path does not end in NUL");
  std::string problem;
  std::shared_ptr<const char> shared = trovik_protocol::mapSealed(fd, size, problem);
  if (!shared) invalid("cannot map the selection's memfd: " + problem);
  const char* data = shared.get();
  // With a NUL as the final byte, the memchr in the loop finds one from any start, so its result
  // needs no null check.
  if (data[size - 1] != '\0') invalid("the selection's last path does not end in NUL");
  auto urls = std::make_shared<std::vector<NSURL>>();
  urls->reserve(count);
  std::size_t start = 0;
  while (start < size) {
    const void* nul = std::memchr(data + start, '\0', size - start);
    std::size_t end = static_cast<const char*>(nul) - data;
    // Tested before adding, so a file with too many paths is refused at the first extra one, not
    // after all are read.
    if (urls->size() == count) {
      invalid("the selection's memfd holds more than " + std::to_string(count) + " paths");
    }
    std::string_view path(data + start, end - start);
    checkPath(path, urls->size());
    urls->push_back(NSURL::fileURLWithPathInStorage(shared, start, path.size(), endsInSlash(path)));
    // Steps over the NUL. With "/a" and "/b/" the file has 7 bytes, and the paths start at 0 and
    // 3.
    start = end + 1;
  }
  if (urls->size() != count) {
    invalid("the selection's memfd holds " + std::to_string(urls->size()) + " paths, not " +
            std::to_string(count));
  }
  return urls;
}

std::optional<NSURL> targetFromBytes(std::string_view path) {
  if (path.empty()) return std::nullopt;
  if (const char* problem = pathProblem(path)) invalid(std::string("the target ") + problem);
  // A target is a folder whether or not its path ends in a slash.
  return NSURL::fileURLWithPath(path, true);
}
