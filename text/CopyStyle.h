// The three styles in which a copy puts paths on the clipboard.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>

#include "text/PathList.h"

class CopyStyle {
 public:
  // Declared in this order; never stored as a number. A new case goes last, with its row in
  // CopyStyle.cpp and its strings in the tables.
  enum Case { paths, shell, names };

  // Everything that differs between styles, in one row: the formatter, the confirmation suffix,
  // the submenu item and its action, and the name that tools show. Everything that lists styles
  // (the submenu, the action methods, the host's usage text, the settings window's examples)
  // walks the rows in order.
  struct Row {
    Case style;
    const char* name;       // the style's name where tools show it: "paths", "shell", "names"
    const char* selector;   // the action method that copies in this style: "copyPlain:"
    const char* menuKey;    // the string-table key of its item in the "Copy Path As" submenu
    const char* suffixKey;  // the key of its suffix to the confirmation title; none: no suffix
    // Whether the submenu leaves the style out while it is the default one (the main item
    // already copies in it).
    bool omittedWhenDefault;
    // The clipboard text of a path list: see format().
    std::string (*format)(const PathList& pathList);
  };
  // Every style's row, in the order of the cases.
  static std::span<const Row> rows();

  constexpr CopyStyle(Case value) : case_(value) {}  // NOLINT: a case is a style
  constexpr Case kind() const { return case_; }
  const Row& row() const { return rows()[case_]; }

  // The clipboard text of the list in this style: the paths as they are, one per line (paths);
  // shell-quoted and joined by single spaces (shell); the last path components, one per line
  // (names). No separator before the first entry or after the last. The text is always valid
  // UTF-8: paths and names show U+FFFD for bytes that are not UTF-8 (see replacingInvalidUTF8),
  // and the shell style keeps them in shell syntax (see shellQuote).
  std::string format(const PathList& pathList) const { return row().format(pathList); }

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
