// URLs: file URLs made from paths, and URLs parsed from strings. Immutable values.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

class NSURL {
 public:
  // "file://" and the percent-encoded absolute path. A directory URL ends in "/". A relative path
  // is taken against the current directory.
  static NSURL fileURLWithPath(std::string_view path, bool isDirectory);
  // A URL from text that is a valid absolute URL (scheme, then characters a URL may hold), or
  // nothing.
  static std::optional<NSURL> URLWithString(std::string_view text);

  const std::string& absoluteString() const { return text_; }
  std::string scheme() const;
  bool isFileURL() const;
  bool hasDirectoryPath() const;
  // The path with percent escapes decoded and without a trailing slash (except for "/"). For a URL
  // that is not hierarchical, the empty string.
  std::string path() const;

  NSURL URLByAppendingPathComponent(std::string_view component) const;
  NSURL URLByDeletingLastPathComponent() const;

  friend bool operator==(const NSURL&, const NSURL&) = default;
  friend auto operator<=>(const NSURL&, const NSURL&) = default;

 private:
  explicit NSURL(std::string text) : text_(std::move(text)) {}
  std::string text_;
};
