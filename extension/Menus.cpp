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

  auto submenu = NSMenu::initWithTitle("");
  if (CopyPreferences::defaultCopyIsShell()) {
    submenu->addItemWithTitle(T("menu.paths"), "copyPlain:", "");
  }
  submenu->addItemWithTitle(T("menu.shell"), "copyShell:", "");
  submenu->addItemWithTitle(T("menu.names"), "copyNames:", "");

  auto parent = NSMenuItem::initWithTitle(T("menu.copyPathAs"), std::nullopt, "");
  parent->setSubmenu(submenu);
  menu->addItem(parent);
  return menu;
}
