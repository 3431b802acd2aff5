// The service's side of a menu's answer: the extension's menu as plugins receive it, a flat list in
// depth-first order, ids from 1, each entry naming its parent, with the item's symbol drawn to PNG
// at the plugin's scale.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "platform/appkit/NSMenu.h"

struct MenuEntry {
  std::uint32_t id = 0;
  std::uint32_t parent = 0;  // 0: the top menu
  std::string title;
  bool enabled = false;                     // it has an action or a submenu
  std::string symbol;                       // the symbol's name, "" for none
  std::shared_ptr<const std::string> icon;  // PNG bytes, null for none
  std::shared_ptr<NSMenuItem> item;
};

// Every item of the menu and its submenus, depth first (an item, then its submenu's items). Icons
// at `scale` device pixels per point. Safe from any thread.
std::vector<MenuEntry> flattenMenu(const NSMenu& menu, double scale);

// The symbol image drawn into a square of 16 points at `scale`, as PNG bytes; made once per name
// and scale. Null for an image that is not a symbol. Safe from any thread.
std::shared_ptr<const std::string> menuIconPNG(const NSImage& image, double scale);

// The entries as the answer's "a(uusbsay)" (a floating reference); titles and symbols made valid
// UTF-8, as D-Bus strings must be.
GVariant* encodeMenuEntries(const std::vector<MenuEntry>& entries);
