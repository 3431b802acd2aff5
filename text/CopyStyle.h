// The three styles in which a copy puts paths on the clipboard.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "text/PathList.h"

class CopyStyle {
 public:
  // Declared in this order; never stored as a number.
  enum Case { paths, shell, names };

  constexpr CopyStyle(Case value) : case_(value) {}  // NOLINT: a case is a style
  constexpr Case kind() const { return case_; }

  // The clipboard text of the list in this style: the paths as they are, one per line (paths);
  // shell-quoted and joined by single spaces (shell); the last path components, one per line
  // (names). No separator before the first entry or after the last. The text is always valid
  // UTF-8: paths and names show U+FFFD for bytes that are not UTF-8 (see replacingInvalidUTF8),
  // and the shell style keeps them in shell syntax (see shellQuote).
  std::string format(const PathList& pathList) const;

  // What this style adds to the confirmation title, looked up on every read: nothing for paths.
  std::string suffix() const;

  friend constexpr bool operator==(CopyStyle, CopyStyle) = default;

 private:
  Case case_;
};

template <>
struct std::hash<CopyStyle> {
  std::size_t operator()(CopyStyle style) const noexcept {
    return std::hash<int>()(static_cast<int>(style.kind()));
  }
};
