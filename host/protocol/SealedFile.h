// How bytes too many for a message cross the wire (a large selection's paths, the copy's text): in
// a memfd sealed against shrinking, growing and writing, passed as a file descriptor ("h"). The
// writer seals it before sending; the reader checks the seals and maps it, so that what it reads
// can neither change nor go away under it. One writer and one reader for every such transfer.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace trovik_protocol {

// A memfd holding `bytes`, sealed (shrink, grow, write, and the seals themselves) and at offset 0;
// -1 with errno set.
int sealedMemfd(const char* name, std::string_view bytes);
// A sealed memfd of `paths`, each followed by one NUL byte, as a selection travels; -1 with
// `error` set.
int sealedPathsMemfd(const std::vector<std::string>& paths, GError** error);

// The file descriptor at `handle` of the message's descriptors: a duplicate of the reader's own
// to close; -1 when the message carries none there.
int receivedFd(GDBusMessage* message, gint32 handle);

// Checks that `fd` is a memfd sealed against shrinking, growing and writing, and gives its size.
// Cheap: no bytes are read. False with `problem` ("the selection's memfd is not sealed ...",
// named by `what`: "selection") otherwise.
bool checkSealed(int fd, const char* what, std::uint64_t& size, std::string& problem);

// The first `size` bytes of a checked sealed file, mapped read-only; unmapped with the last
// reference. Null with `problem` set when it cannot be mapped; an empty mapping for size 0.
std::shared_ptr<const char> mapSealed(int fd, std::size_t size, std::string& problem);

// The largest copy a receiver takes as ClipboardText: a bound against a bad length, far above
// any selection's text.
inline constexpr std::uint64_t kMaxText = std::uint64_t(1) << 32;

// The `length` bytes of text a ClipboardText's sealed memfd holds; null with `problem` set when
// it is not sealed, shorter than `length`, or `length` is above kMaxText.
std::shared_ptr<const std::string> readSealedText(int fd, std::uint64_t length,
                                                  std::string& problem);

}  // namespace trovik_protocol
