/*
 * Turns plain titles into mnemonic labels and tooltips. mnemonicLabel() leaves a title alone if
 * hasMnemonic() finds a mark in it, and otherwise escapes and marks it in one pass over its
 * characters.
 */
#include "host/plugins/common/Labels.h"

#include <glib.h>

namespace trovik_plugin {

namespace {

// Whether the title marks its mnemonic itself: one underscore before a character ("__" is a
// literal underscore).
bool hasMnemonic(const std::string& title) {
  for (std::size_t i = 0; i + 1 < title.size(); ++i) {
    if (title[i] != '_') continue;
    if (title[i + 1] != '_') return true;
    // Skips the second of a pair, so "A__B" has no mnemonic but "A__B_C" has one; a lone
    // underscore at the end marks nothing.
    ++i;
  }
  return false;
}

}  // namespace

std::string mnemonicLabel(const std::string& title) {
  if (hasMnemonic(title)) return title;
  std::string label;
  bool marked = false;
  const char* at = title.c_str();
  const char* end = at + title.size();
  while (at < end) {
    const char* next = g_utf8_find_next_char(at, end);
    if (!next) next = end;
    gunichar c = g_utf8_get_char_validated(at, next - at);
    // The two excluded values stand for invalid or cut-off UTF-8, whose bytes are copied unmarked.
    // "Copy_" becomes "_Copy__".
    if (!marked && c != gunichar(-1) && c != gunichar(-2) && g_unichar_isalnum(c)) {
      label.push_back('_');
      marked = true;
    }
    if (*at == '_') label.push_back('_');
    label.append(at, next);
    at = next;
  }
  return label;
}

std::string itemTooltip(const std::string& parentTitle, const std::string& title, bool submenu) {
  std::string tip = "Trovik: ";
  if (!parentTitle.empty()) tip += parentTitle + " \u25b8 ";
  tip += title;
  if (submenu) tip += " \u25b8";
  return tip;
}

}  // namespace trovik_plugin
