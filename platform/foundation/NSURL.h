// URLs: file URLs made from paths, and URLs parsed from strings. Immutable values.
//
// A file URL keeps its path, decoded, in storage it may share with other URLs: the host makes a
// million URLs from the bytes of one file without a string each, and `path()` hands out the
// stored text instead of decoding it on every call. Its text ("file://" and the percent-encoded
// path) is made when asked for. Any other URL keeps its text and its decoded path.
#pragma once

#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class NSURL {
 public:
  // No URL: no scheme and an empty path; a place for a URL to be assigned to.
  NSURL() = default;

  // "file://" and the percent-encoded absolute path. A directory URL ends in "/". A relative path
  // is taken against the current directory.
  static NSURL fileURLWithPath(std::string_view path, bool isDirectory);
  // Host-side: the file URL of the absolute path at [offset, offset + length) of `storage`, which
  // the URL shares instead of copying. A relative path is copied and made absolute, and so is a
  // path beyond the first 4 GiB of the storage.
  static NSURL fileURLWithPathInStorage(const std::shared_ptr<const std::string>& storage,
                                        std::size_t offset, std::size_t length, bool isDirectory);
  // The same for storage that is not a string (a mapped file): `bytes` points at its first byte
  // and keeps it alive.
  static NSURL fileURLWithPathInStorage(const std::shared_ptr<const char>& bytes,
                                        std::size_t offset, std::size_t length, bool isDirectory);
  // A URL from text that is a valid absolute URL (scheme, then characters a URL may hold), or
  // nothing.
  static std::optional<NSURL> URLWithString(std::string_view text);

  std::string absoluteString() const;
  std::string scheme() const;
  bool isFileURL() const;
  bool hasDirectoryPath() const;
  // The path with percent escapes decoded and without a trailing slash (except for "/"). For a URL
  // that is not hierarchical, the empty string. Valid as long as the URL or a copy of it lives.
  std::string_view path() const {
    if (!storage_) return {};
    return std::string_view(storage_.get() + offset_, length());
  }

  NSURL URLByAppendingPathComponent(std::string_view component) const;
  NSURL URLByDeletingLastPathComponent() const;

  friend bool operator==(const NSURL& a, const NSURL& b) { return a.compare(b) == 0; }
  friend std::strong_ordering operator<=>(const NSURL& a, const NSURL& b) { return a.compare(b); }

 private:
  static constexpr std::uint32_t kTextBacked = 1u << 31;  // not a path-backed file URL
  static constexpr std::uint32_t kDirectory = 1u << 30;   // a file URL of a folder
  static constexpr std::uint32_t kLengthMask = kDirectory - 1;

  NSURL(std::shared_ptr<const char> storage, std::uint32_t offset, std::uint32_t bits)
      : storage_(std::move(storage)), offset_(offset), bits_(bits) {}
  static NSURL fromPath(std::string path, bool isDirectory);
  static NSURL fromText(std::string text);

  bool textBacked() const { return (bits_ & kTextBacked) != 0; }
  std::uint32_t length() const { return bits_ & kLengthMask; }
  // A text-backed URL's storage holds its text, then its decoded path; offset_ is the text's
  // length. A path-backed URL's path is [offset_, offset_ + length()) of its storage. The storage
  // is the first byte of whatever holds the bytes (a string, a mapped file), which it keeps alive.
  std::string_view text() const;
  std::strong_ordering compare(const NSURL& other) const;

  std::shared_ptr<const char> storage_;
  std::uint32_t offset_ = 0;
  std::uint32_t bits_ = 0;
};

// An immutable list of URLs, shared by whoever holds it (the platform's NSArray of NSURL).
using NSURLArray = std::shared_ptr<const std::vector<NSURL>>;
