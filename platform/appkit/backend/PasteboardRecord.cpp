/*
 * Stores items as a list in order of first writing, searched by type, with one mutex around every
 * operation. The change count rises on clear and restore, but not on write.
 */
#include "platform/appkit/backend/PasteboardRecord.h"

long PasteboardRecord::clear() {
  std::lock_guard lock(mutex_);
  items_.clear();
  return ++changeCount_;
}

long PasteboardRecord::changeCount() const {
  std::lock_guard lock(mutex_);
  return changeCount_;
}

void PasteboardRecord::write(const NSPasteboardType& type,
                             std::shared_ptr<const std::string> bytes) {
  std::lock_guard lock(mutex_);
  for (auto& [held, stored] : items_) {
    if (held == type) {
      // Replacing in place keeps the type's position: writing A, B, then A again still lists A, B.
      stored = std::move(bytes);
      return;
    }
  }
  items_.emplace_back(type, std::move(bytes));
}

std::shared_ptr<const std::string> PasteboardRecord::read(const NSPasteboardType& type) const {
  std::lock_guard lock(mutex_);
  for (const auto& [held, value] : items_) {
    if (held == type) return value;
  }
  return nullptr;
}

std::vector<NSPasteboardType> PasteboardRecord::types() const {
  std::lock_guard lock(mutex_);
  std::vector<NSPasteboardType> list;
  for (const auto& item : items_) list.push_back(item.first);
  return list;
}

PasteboardRecord::Items PasteboardRecord::items() const {
  std::lock_guard lock(mutex_);
  // Copies the list but shares the bytes, which are const.
  return items_;
}

void PasteboardRecord::restore(Items items) {
  std::lock_guard lock(mutex_);
  items_ = std::move(items);
  // The count moves on instead of returning to its earlier value: restoring at 4 gives 5, so a
  // reader comparing counts notices the change.
  ++changeCount_;
}
