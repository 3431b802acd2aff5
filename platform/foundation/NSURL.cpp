/*
 * Stores a URL in one of two forms that share a layout of storage, offset and a word of length and
 * flags. The path form keeps a raw path and percent-encodes it only when the URL text is asked
 * for. The text form keeps the URL as written, followed by its decoded path, so that neither has
 * to be worked out again. Methods test textBacked() first, because the offset means something
 * different in each form. Edits build a new URL through fromPath or fromText, which trim trailing
 * slashes and enforce the length limit.
 */
#include "platform/foundation/NSURL.h"

#include <unistd.h>

#include <cctype>
#include <climits>
#include <limits>
#include <stdexcept>
#include <string>

#include "platform/foundation/ByteSet.h"

namespace {

// Characters left as they are in a file URL's path; everything else is percent-encoded.
constexpr ByteSet kPathSafe(
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~/!$&'()*+,=:@");

// Copies runs of safe bytes whole and escapes the rest byte by byte: in "a b" the space, 0x20,
// splits into 2 and 0 and gives "a%20b". A multi-byte UTF-8 character becomes one escape per byte.
void appendPercentEncodedPath(std::string& out, std::string_view path) {
  static const char hex[] = "0123456789ABCDEF";
  std::size_t start = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    auto c = static_cast<unsigned char>(path[i]);
    if (kPathSafe.contains(c)) continue;
    out.append(path.data() + start, i - start);
    const char escape[3] = {'%', hex[c >> 4], hex[c & 15]};
    out.append(escape, 3);
    start = i + 1;
  }
  out.append(path.data() + start, path.size() - start);
}

std::string percentEncodePath(std::string_view path) {
  std::string out;
  out.reserve(path.size() + 16);
  appendPercentEncodedPath(out, path);
  return out;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path part up to any query or fragment, with percent escapes decoded: runs of ordinary
// characters are copied whole.
std::string decodePath(std::string_view text) {
  std::size_t end = text.size();
  std::size_t firstPercent = std::string_view::npos;
  for (std::size_t i = 0; i < end; ++i) {
    char c = text[i];
    if (c == '?' || c == '#') {
      // Moving end to i also stops the loop, so a percent sign in the query or fragment is not
      // noticed.
      end = i;
    } else if (c == '%' && firstPercent == std::string_view::npos) {
      firstPercent = i;
    }
  }
  text = text.substr(0, end);
  if (firstPercent == std::string_view::npos || firstPercent >= end) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (std::size_t percent = firstPercent; percent != std::string_view::npos;
       percent = text.find('%', percent + 1)) {
    // Fewer than two characters follow, so no escape can start here or later; the tail is copied
    // as it stands.
    if (percent + 2 >= text.size()) break;
    int hi = hexDigit(text[percent + 1]), lo = hexDigit(text[percent + 2]);
    // A malformed escape stays as text: start does not move, so the next append includes it.
    if (hi < 0 || lo < 0) continue;
    out.append(text.data() + start, percent - start);
    out.push_back(static_cast<char>(hi * 16 + lo));
    start = percent + 3;
    // Steps over the two digits so that the output is not decoded again: "%2541" becomes "%41",
    // not "A".
    percent += 2;
  }
  out.append(text.data() + start, text.size() - start);
  return out;
}

bool isUrlCharacter(unsigned char c) {
  static const std::string_view allowed = "-._~:/?#[]@!$&'()*+,;=%";
  return std::isalnum(c) || allowed.find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

namespace {

std::string absolute(std::string_view path) {
  if (!path.empty() && path.front() == '/') return std::string(path);
  char buffer[PATH_MAX];
  // If the working directory cannot be had, the path is taken as relative to the root.
  std::string cwd = getcwd(buffer, sizeof buffer) ? buffer : "/";
  if (cwd.back() != '/') cwd.push_back('/');
  cwd.append(path);
  return cwd;
}

// The string's bytes, kept alive by the pointer to the first of them.
std::shared_ptr<const char> ownedBytes(std::string bytes) {
  // The data pointer is taken after the move, since a short string may hold its characters inside
  // the object itself. The returned pointer shares ownership of the whole string.
  auto owner = std::make_shared<const std::string>(std::move(bytes));
  return std::shared_ptr<const char>(owner, owner->data());
}

// The length of the path without its trailing slashes, "/" keeping its one.
std::size_t trimmedLength(std::string_view path) {
  // "/a/b//" gives 4 and "//" gives 1; an empty path gives 0.
  std::size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  return end;
}

}  // namespace

NSURL NSURL::fromPath(std::string path, bool isDirectory) {
  // The length shares a 32-bit word with the flags, so a longer path would spill into the flag
  // bits.
  if (path.size() > kLengthMask) throw std::length_error("NSURL: a path over 1 GiB");
  // Measured before the string is moved away. Trailing slashes stay in storage but are not
  // counted.
  auto length = static_cast<std::uint32_t>(trimmedLength(path));
  return NSURL(ownedBytes(std::move(path)), 0, length | (isDirectory ? kDirectory : 0));
}

NSURL NSURL::fromText(std::string text) {
  if (text.size() > kLengthMask) throw std::length_error("NSURL: a URL over 1 GiB");
  auto textLength = static_cast<std::uint32_t>(text.size());
  // The decoded path goes after the text, in the same storage.
  std::string_view rest(text);
  // Without a colon, find returns npos and adding 1 wraps to 0, so nothing is removed.
  rest.remove_prefix(std::min(rest.size(), rest.find(':') + 1));
  std::string path;
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    std::size_t slash = rest.find('/');
    // An authority with no slash after it leaves the path empty.
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    path = decodePath(rest);
  } else if (!rest.empty() && rest.front() == '/') {
    path = decodePath(rest);
  }
  path.resize(trimmedLength(path));
  // This may reallocate text and leave rest dangling, so the path must already be decoded into its
  // own string.
  text += path;
  return NSURL(ownedBytes(std::move(text)), textLength,
               static_cast<std::uint32_t>(path.size()) | kTextBacked);
}

NSURL NSURL::fileURLWithPath(std::string_view path, bool isDirectory) {
  return fromPath(absolute(path), isDirectory);
}

NSURL NSURL::fileURLWithPathInStorage(const std::shared_ptr<const std::string>& storage,
                                      std::size_t offset, std::size_t length, bool isDirectory) {
  // substr cuts the length at the end of the string and throws std::out_of_range when offset lies
  // past it.
  std::string_view path = std::string_view(*storage).substr(offset, length);
  return fileURLWithPathInStorage(std::shared_ptr<const char>(storage, storage->data()), offset,
                                  path.size(), isDirectory);
}

// Shares the caller's storage without copying when it can, which keeps the whole buffer alive as
// long as the URL. Nothing here checks the buffer's size: offset and length must lie within it.
NSURL NSURL::fileURLWithPathInStorage(const std::shared_ptr<const char>& storage,
                                      std::size_t offset, std::size_t length, bool isDirectory) {
  std::string_view path(storage.get() + offset, length);
  // A relative path is made absolute, and so copied; so is one that lies where a 32-bit offset
  // cannot reach.
  if (path.empty() || path.front() != '/' || path.size() > kLengthMask ||
      offset > std::numeric_limits<std::uint32_t>::max()) {
    return fileURLWithPath(path, isDirectory);
  }
  return NSURL(storage, static_cast<std::uint32_t>(offset),
               static_cast<std::uint32_t>(trimmedLength(path)) | (isDirectory ? kDirectory : 0));
}

// Accepts text only when it has a scheme that starts with a letter, holds only permitted ASCII
// characters and has two hex digits after every percent sign. Nothing is escaped on the caller's
// behalf, so a space makes the result empty.
std::optional<NSURL> NSURL::URLWithString(std::string_view text) {
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 ||
      !std::isalpha(static_cast<unsigned char>(text[0])))
    return std::nullopt;
  for (std::size_t i = 0; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (!isUrlCharacter(c)) return std::nullopt;
    if (c == '%' &&
        (i + 2 >= text.size() || hexDigit(text[i + 1]) < 0 || hexDigit(text[i + 2]) < 0))
      return std::nullopt;
  }
  // Tested here so that over-long text gives nullopt instead of the exception fromText would
  // throw.
  if (text.size() > kLengthMask) return std::nullopt;
  return fromText(std::string(text));
}

// Valid only for the text form, where the offset equals the text's length; in the path form it is
// where the path starts.
std::string_view NSURL::text() const {
  return std::string_view(storage_.get(), offset_);
}

std::string NSURL::absoluteString() const {
  if (!storage_) return {};
  if (textBacked()) return std::string(text());
  std::string_view path = this->path();
  std::string out = "file://";
  out.reserve(path.size() + 16);
  appendPercentEncodedPath(out, path);
  if ((bits_ & kDirectory) && out.back() != '/') out.push_back('/');
  return out;
}

std::string NSURL::scheme() const {
  if (!textBacked()) return "file";
  std::string_view t = text();
  return std::string(t.substr(0, t.find(':')));
}

bool NSURL::isFileURL() const {
  return !textBacked() || text().rfind("file://", 0) == 0;
}

bool NSURL::hasDirectoryPath() const {
  if (!textBacked()) return (bits_ & kDirectory) != 0 || path() == "/";
  // Looks at the original text because fromText trims the slash from the decoded path.
  std::string_view t = text();
  return !t.empty() && t.back() == '/';
}

NSURL NSURL::URLByAppendingPathComponent(std::string_view component) const {
  if (textBacked()) {
    std::string t(text());
    if (!hasDirectoryPath()) t.push_back('/');
    while (!component.empty() && component.front() == '/') component.remove_prefix(1);
    // Encoding keeps the component inside the path: a "?" becomes "%3F" and does not start a
    // query. Slashes within it are kept, so it may add several levels.
    t.append(percentEncodePath(component));
    return fromText(std::move(t));
  }
  std::string path(this->path());
  while (!component.empty() && component.front() == '/') component.remove_prefix(1);
  if (path.back() != '/') path.push_back('/');
  path.append(component);
  // A trailing slash on the component survives only as the directory flag: "/a" with "b/" gives
  // the path "/a/b", marked as a folder.
  return fromPath(std::move(path), !component.empty() && component.back() == '/');
}

NSURL NSURL::URLByDeletingLastPathComponent() const {
  if (textBacked()) {
    std::string t(text());
    std::size_t pathStart = scheme().size() + 1;
    // Skips the authority so that its slashes are not taken for path separators; a URL with no
    // path after it is returned unchanged.
    if (t.compare(pathStart, 2, "//") == 0) pathStart = t.find('/', pathStart + 2);
    if (pathStart == std::string::npos) return *this;
    while (t.size() > pathStart + 1 && t.back() == '/') t.pop_back();
    std::size_t slash = t.rfind('/');
    if (slash == std::string::npos || slash < pathStart) return *this;
    t.resize(slash + 1);
    return fromText(std::move(t));
  }
  std::string_view path = this->path();
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return *this;
  // "/a/b" gives "/a", and "/a" gives "/" because a slash at 0 is kept.
  return fromPath(std::string(path.substr(0, slash == 0 ? 1 : slash)), true);
}

std::strong_ordering NSURL::compare(const NSURL& other) const {
  // Path-form URLs sort before text-form ones, so the two forms differ even when they name the
  // same file.
  if (textBacked() != other.textBacked()) return textBacked() <=> other.textBacked();
  if (textBacked()) return text().compare(other.text()) <=> 0;
  if (auto order = path().compare(other.path()) <=> 0; order != 0) return order;
  // The flag breaks ties: the same path marked as a folder sorts after the unmarked one if
  // kDirectory is a nonzero bit.
  return (bits_ & kDirectory) <=> (other.bits_ & kDirectory);
}
