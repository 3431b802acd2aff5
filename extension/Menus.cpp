// The contextual menu, and the toolbar button's immediate copy.
#include "extension/FinderSync.h"
#include "platform/appkit/NSEvent.h"
#include "prefs/CopyPreferences.h"
#include "text/Localized.h"

std::shared_ptr<NSMenu> FinderSync::menuForMenuKind(FIMenuKind kind) {
  switch (kind) {
    case FIMenuKindContextualMenuForItems:
    case FIMenuKindContextualMenuForContainer:
      return contextualMenu();
    case FIMenuKindToolbarItemMenu: {
      NSEventModifierFlags flags = NSEvent::modifierFlags();
      bool option = (flags & NSEventModifierFlagOption) != 0;
      bool shift = (flags & NSEventModifierFlagShift) != 0;
      run(CopyPreferences::style(option, shift));
      return NSMenu::initWithTitle("");
    }
    default:
      return nullptr;
  }
}

std::shared_ptr<NSMenu> FinderSync::contextualMenu() {
  auto menu = NSMenu::initWithTitle("");

  auto main = NSMenuItem::initWithTitle(T("menu.copyPath"), "copyPaths:", "");
  main->setImage(NSImage::imageWithSystemSymbolName("doc.on.clipboard", std::nullopt));
  menu->addItem(main);

  // Every style in order, but the one the main item copies in where its row says so: the
  // settings are read once for the menu.
  auto submenu = NSMenu::initWithTitle("");
  CopyStyle defaultStyle = CopyPreferences::defaultStyle();
  for (const CopyStyle::Row& row : CopyStyle::rows()) {
    if (row.omittedWhenDefault && row.style == defaultStyle) continue;
    submenu->addItemWithTitle(T(row.menuKey), row.selector, "");
  }

  auto parent = NSMenuItem::initWithTitle(T("menu.copyPathAs"), std::nullopt, "");
  parent->setSubmenu(submenu);
  menu->addItem(parent);
  return menu;
}
