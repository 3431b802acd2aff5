/*
 * Builds menu items and appends them to a menu, which shares ownership of each with whoever else
 * holds it.
 */
#include "platform/appkit/NSMenu.h"

std::shared_ptr<NSMenuItem> NSMenuItem::initWithTitle(const std::string& title,
                                                      const std::optional<SEL>& action,
                                                      const std::string& keyEquivalent) {
  return std::make_shared<NSMenuItem>(title, action, keyEquivalent);
}

void NSMenu::addItem(std::shared_ptr<NSMenuItem> item) {
  // Null is dropped, so readers of itemArray never meet an empty entry.
  if (item) items_.push_back(std::move(item));
}

std::shared_ptr<NSMenuItem> NSMenu::addItemWithTitle(const std::string& title,
                                                     const std::optional<SEL>& action,
                                                     const std::string& keyEquivalent) {
  // The caller gets the very item the menu holds, so a target, image or submenu set on it
  // afterwards shows in the menu.
  auto item = NSMenuItem::initWithTitle(title, action, keyEquivalent);
  addItem(item);
  return item;
}
