/*
 * Passes each pasteboard call on to the current backend's server, so the NSPasteboard object
 * itself holds no contents.
 */
#include "platform/appkit/NSPasteboard.h"

#include "platform/appkit/backend/Backend.h"

namespace {

// Looked up anew on each call, so nothing here keeps hold of an earlier backend's server.
std::shared_ptr<PasteboardServer> server() {
  return currentAppKitBackend().pasteboard;
}

}  // namespace

std::shared_ptr<NSPasteboard> NSPasteboard::generalPasteboard() {
  static const auto pasteboard = std::make_shared<NSPasteboard>();
  return pasteboard;
}

long NSPasteboard::clearContents() {
  return server()->clearContents();
}

long NSPasteboard::changeCount() const {
  return server()->changeCount();
}

bool NSPasteboard::setString(std::string string, const NSPasteboardType& type) {
  return server()->write(type, std::make_shared<const std::string>(std::move(string)));
}

bool NSPasteboard::setData(const NSData& data, const NSPasteboardType& type) {
  // The bytes are copied because the caller keeps its data; setString moves its own argument
  // instead.
  return server()->write(type, std::make_shared<const std::string>(data.bytes));
}

std::optional<std::string> NSPasteboard::stringForType(const NSPasteboardType& type) const {
  std::shared_ptr<const std::string> value = server()->read(type);
  // Null means the type is absent, which stays distinct from an empty string.
  if (!value) return std::nullopt;
  return *value;
}

std::shared_ptr<const std::string> NSPasteboard::sharedStringForType(
    const NSPasteboardType& type) const {
  return server()->read(type);
}

std::optional<NSData> NSPasteboard::dataForType(const NSPasteboardType& type) const {
  // This copy is ours alone, so its bytes can be moved into the result.
  auto bytes = stringForType(type);
  if (!bytes) return std::nullopt;
  return NSData{std::move(*bytes)};
}

std::vector<NSPasteboardType> NSPasteboard::types() const {
  return server()->types();
}
