// The pasteboard server behind NSPasteboard: where the general pasteboard's items live and how
// other programs see them. One implementation per backend.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/PasteboardTypes.h"

class PasteboardServer {
 public:
  virtual ~PasteboardServer() = default;

  // Discards every item; returns the new change count.
  virtual long clearContents() = 0;
  virtual long changeCount() = 0;
  // Adds or replaces the item of this type; whether the server took it.
  virtual bool write(const NSPasteboardType& type, std::shared_ptr<const std::string> bytes) = 0;
  // The item of this type, or null.
  virtual std::shared_ptr<const std::string> read(const NSPasteboardType& type) = 0;
  // The types held, in the order they were written.
  virtual std::vector<NSPasteboardType> types() = 0;
};
