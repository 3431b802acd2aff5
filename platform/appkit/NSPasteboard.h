// The general pasteboard. Its items live in the pasteboard server of the backend in use: this
// process's memory, or the desktop's CLIPBOARD.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/PasteboardTypes.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/PlistValue.h"

class NSPasteboard : public NSObject {
 public:
  // The one general pasteboard of the process.
  static std::shared_ptr<NSPasteboard> generalPasteboard();

  // Discards every item and type; returns the new change count.
  long clearContents();
  long changeCount() const;
  // Whether the string was stored.
  bool setString(std::string string, const NSPasteboardType& type);
  bool setData(const NSData& data, const NSPasteboardType& type);
  std::optional<std::string> stringForType(const NSPasteboardType& type) const;
  // Host-side: the same text, shared with the pasteboard instead of copied (the platform hands
  // out its immutable string); null when there is none.
  std::shared_ptr<const std::string> sharedStringForType(const NSPasteboardType& type) const;
  std::optional<NSData> dataForType(const NSPasteboardType& type) const;
  // The types held, in the order they were written.
  std::vector<NSPasteboardType> types() const;
};
