// The service's side of a request's selection as plugins send it: paths as bytes, a few as "aay",
// many in a sealed memfd of NUL-ended paths. Each becomes a file URL without a conversion that
// could lose bytes; the URLs share one buffer of the paths' bytes instead of a string each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <gio/gio.h>

#include "platform/foundation/NSURL.h"

namespace selection_limits {
constexpr std::size_t kMaxPaths = std::size_t(1) << 22;       // 4,194,304 items
constexpr std::size_t kMaxPathBytes = 4095;                   // PATH_MAX without its NUL
constexpr std::size_t kMaxTotalBytes = std::size_t(1) << 30;  // 1 GiB of paths
}  // namespace selection_limits

// The URLs of an "aay" selection; null for an empty one. A path ending in "/" names a folder.
// Throws RequestError.
NSURLArray selectionFromList(GVariant* paths);

// The selection's memfd that came with the call as its descriptor number `handle`: a descriptor of
// the service's own, for it to close. Throws RequestError when the message carries none there.
int receivedSelectionFd(GDBusMethodInvocation* invocation, gint32 handle);

// Checks that `fd` is a sealed memfd (it can neither shrink, grow nor be written) of a size within
// the limits, and returns its size. Cheap: no bytes are read. Throws RequestError.
std::size_t checkSelectionFd(int fd);
// The URLs of the `count` NUL-ended paths that fill the memfd of that size; null when there are
// none. Reads the file once into the buffer the URLs share. Throws RequestError.
NSURLArray selectionFromFd(int fd, std::size_t size, std::uint32_t count);

// The targeted folder: nothing for an empty "ay", else the folder's URL. Throws RequestError.
std::optional<NSURL> targetFromBytes(std::string_view path);
