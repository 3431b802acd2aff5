// What a menu item says in toolkits with mnemonics: the service's titles are plain text.
#pragma once

#include <string>

namespace trovik_plugin {

// The title as a mnemonic label: a title that marks its own mnemonic (a localized "_Kopieren")
// keeps it; otherwise literal underscores are doubled and an underscore goes before the first
// letter or digit so that the keyboard reaches the item ("Copy Path" gives "_Copy Path").
std::string mnemonicLabel(const std::string& title);

// A tooltip (status-bar text) for an item: what choosing it does, in the words of its titles.
std::string itemTooltip(const std::string& parentTitle, const std::string& title, bool submenu);

}  // namespace trovik_plugin
