#include "text/PathText.h"

#include "text/PathList.h"

#include <array>

#include "platform/foundation/NSString.h"

namespace {

// Every code point outside ASCII is unsafe, so the code-point test is a byte test: a byte of a
// multi-byte sequence, valid or not, is never in the table.
constexpr std::array<bool, 256> makeSafeTable() {
  std::array<bool, 256> table{};
  for (char c : std::string_view("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                 "0123456789/._-+=:,@%")) {
    table[static_cast<unsigned char>(c)] = true;
  }
  return table;
}
constexpr std::array<bool, 256> kSafe = makeSafeTable();

}  // namespace

void appendShellQuoted(std::string& out, std::string_view path) {
  if (path.empty()) {
    out += "''";
    return;
  }
  bool safe = true;
  for (unsigned char c : path) {
    if (!kSafe[c]) {
      safe = false;
      break;
    }
  }
  if (safe) {
    out += path;
    return;
  }
  out.push_back('\'');
  std::size_t start = 0;
  for (std::size_t quote = path.find('\''); quote != std::string_view::npos;
       quote = path.find('\'', start)) {
    out.append(path.substr(start, quote - start));
    out += "'\\''";
    start = quote + 1;
  }
  out.append(path.substr(start));
  out.push_back('\'');
}

std::string shellQuote(std::string_view path) {
  std::string quoted;
  quoted.reserve(path.size() + 2);
  appendShellQuoted(quoted, path);
  return quoted;
}

std::string_view normalise(std::string_view path) {
  // The common case never asks for characters: without a trailing "/" there is nothing to remove.
  if (path.size() < 2 || path.back() != '/') return path;
  // Strip only when the last character is the lone "/" and at least one character precedes it.
  NSRange last = NSString::rangeOfComposedCharacterSequenceAtIndex(path, path.size() - 1);
  if (last.length == 1 && last.location > 0) path.remove_suffix(1);
  return path;
}

PathList PathList::ofURLs(NSURLArray urls) {
  PathList list;
  list.urls_ = std::move(urls);
  return list;
}

std::string_view PathList::operator[](std::size_t index) const {
  std::size_t shared = urls_ ? urls_->size() : 0;
  if (index < shared) return normalise((*urls_)[index].path());
  return owned_[index - shared];
}
