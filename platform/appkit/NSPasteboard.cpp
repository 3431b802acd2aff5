#include "platform/appkit/NSPasteboard.h"

std::shared_ptr<NSPasteboard> NSPasteboard::generalPasteboard() {
  static const auto pasteboard = std::make_shared<NSPasteboard>();
  return pasteboard;
}

long NSPasteboard::clearContents() {
  std::lock_guard lock(mutex_);
  items_.clear();
  return ++changeCount_;
}

long NSPasteboard::changeCount() const {
  std::lock_guard lock(mutex_);
  return changeCount_;
}

bool NSPasteboard::write(const NSPasteboardType& type, std::string bytes) {
  auto value = std::make_shared<const std::string>(std::move(bytes));
  std::lock_guard lock(mutex_);
  if (!reachable_) return false;
  for (auto& [held, stored] : items_) {
    if (held == type) {
      stored = std::move(value);
      return true;
    }
  }
  items_.emplace_back(type, std::move(value));
  return true;
}

std::shared_ptr<const std::string> NSPasteboard::find(const NSPasteboardType& type) const {
  std::lock_guard lock(mutex_);
  for (const auto& [held, value] : items_) {
    if (held == type) return value;
  }
  return nullptr;
}

bool NSPasteboard::setString(std::string string, const NSPasteboardType& type) {
  return write(type, std::move(string));
}

bool NSPasteboard::setData(const NSData& data, const NSPasteboardType& type) {
  return write(type, data.bytes);
}

std::optional<std::string> NSPasteboard::stringForType(const NSPasteboardType& type) const {
  std::shared_ptr<const std::string> value = find(type);
  if (!value) return std::nullopt;
  return *value;
}

std::shared_ptr<const std::string> NSPasteboard::sharedStringForType(
    const NSPasteboardType& type) const {
  return find(type);
}

std::optional<NSData> NSPasteboard::dataForType(const NSPasteboardType& type) const {
  auto bytes = stringForType(type);
  if (!bytes) return std::nullopt;
  return NSData{std::move(*bytes)};
}

std::vector<NSPasteboardType> NSPasteboard::types() const {
  std::lock_guard lock(mutex_);
  std::vector<NSPasteboardType> list;
  for (const auto& item : items_) list.push_back(item.first);
  return list;
}

void NSPasteboard::setServerReachable(bool reachable) {
  std::lock_guard lock(mutex_);
  reachable_ = reachable;
}
