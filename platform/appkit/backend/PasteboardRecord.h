// A pasteboard's items and change count, kept in this process: the record that each pasteboard
// server holds, whatever else it does with the items (serve them to other programs, send them to
// a caller). Safe to use from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/appkit/PasteboardTypes.h"

class PasteboardRecord {
 public:
  using Items = std::vector<std::pair<NSPasteboardType, std::shared_ptr<const std::string>>>;

  // Discards every item; returns the new change count.
  long clear();
  long changeCount() const;
  // Adds the item, or replaces the one of the same type in its place.
  void write(const NSPasteboardType& type, std::shared_ptr<const std::string> bytes);
  std::shared_ptr<const std::string> read(const NSPasteboardType& type) const;
  std::vector<NSPasteboardType> types() const;
  // The items now, and putting items back (which counts as a change).
  Items items() const;
  void restore(Items items);

 private:
  mutable std::mutex mutex_;
  long changeCount_ = 0;
  Items items_;
};
