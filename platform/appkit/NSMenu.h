// Menus and menu items, as an extension hands them to its host.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/NSImage.h"
#include "platform/foundation/NSObject.h"

class NSMenu;

class NSMenuItem : public NSObject {
 public:
  NSMenuItem(std::string title, std::optional<SEL> action, std::string keyEquivalent)
      : title_(std::move(title)),
        action_(std::move(action)),
        keyEquivalent_(std::move(keyEquivalent)) {}

  static std::shared_ptr<NSMenuItem> initWithTitle(const std::string& title,
                                                   const std::optional<SEL>& action,
                                                   const std::string& keyEquivalent);

  const std::string& title() const { return title_; }
  const std::optional<SEL>& action() const { return action_; }
  // The object the action goes to; none means the host's responder chain decides. Held weakly,
  // as AppKit holds it: a menu item does not keep its target alive.
  id target() const { return target_.lock(); }
  void setTarget(const id& target) { target_ = target; }
  const std::string& keyEquivalent() const { return keyEquivalent_; }
  std::shared_ptr<NSImage> image() const { return image_; }
  void setImage(std::shared_ptr<NSImage> image) { image_ = std::move(image); }
  std::shared_ptr<NSMenu> submenu() const { return submenu_; }
  void setSubmenu(std::shared_ptr<NSMenu> menu) { submenu_ = std::move(menu); }
  bool hasSubmenu() const { return submenu_ != nullptr; }

 private:
  std::string title_;
  std::optional<SEL> action_;
  std::string keyEquivalent_;
  std::weak_ptr<NSObject> target_;
  std::shared_ptr<NSImage> image_;
  std::shared_ptr<NSMenu> submenu_;
};

class NSMenu : public NSObject {
 public:
  explicit NSMenu(std::string title) : title_(std::move(title)) {}
  static std::shared_ptr<NSMenu> initWithTitle(const std::string& title) {
    return std::make_shared<NSMenu>(title);
  }

  const std::string& title() const { return title_; }
  const std::vector<std::shared_ptr<NSMenuItem>>& itemArray() const { return items_; }
  long numberOfItems() const { return static_cast<long>(items_.size()); }

  void addItem(std::shared_ptr<NSMenuItem> item);
  // Makes an item, adds it at the end and returns it.
  std::shared_ptr<NSMenuItem> addItemWithTitle(const std::string& title,
                                               const std::optional<SEL>& action,
                                               const std::string& keyEquivalent);

 private:
  std::string title_;
  std::vector<std::shared_ptr<NSMenuItem>> items_;
};
