/*
 * Turns a menu tree into the flat list that goes over D-Bus. One recursive walk numbers the items
 * and attaches their icons, which come from a process-wide cache filled on demand, and a separate
 * step packs the finished list into a GVariant. Only that last step repairs text, so the entries
 * themselves keep titles and symbols as the extension gave them.
 */
#include "host/service/MenuEncoding.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <utility>

#include "platform/appkit/NSGraphicsContext.h"
#include "platform/appkit/NSImage.h"
#include "platform/foundation/NSData.h"
#include "protocol/ExtensionWire.h"

namespace {

constexpr double kIconPoints = 16;

void flattenInto(const NSMenu& menu, std::uint32_t parent, double scale,
                 std::vector<MenuEntry>& entries) {
  for (const auto& item : menu.itemArray()) {
    MenuEntry entry;
    // One vector serves all levels, so an id is its entry's index plus 1. A menu of A (holding B
    // and C) and D gives ids 1, 2, 3, 4 with parents 0, 1, 1, 0.
    entry.id = static_cast<std::uint32_t>(entries.size() + 1);
    entry.parent = parent;
    entry.title = item->title();
    entry.enabled = item->action().has_value() || item->hasSubmenu();
    if (auto image = item->image()) {
      entry.symbol = image->symbolName().value_or("");
      entry.icon = menuIconPNG(*image, scale);
    }
    entry.item = item;
    const std::uint32_t id = entry.id;
    entries.push_back(std::move(entry));
    // Only after the item itself is in the list, or its children would take its number.
    if (auto submenu = item->submenu()) flattenInto(*submenu, id, scale, entries);
  }
}

// Titles travel as D-Bus strings, which must be UTF-8.
std::string validUTF8(const std::string& text) {
  // With an explicit length an embedded NUL also counts as invalid and gets replaced, so c_str()
  // later cuts nothing off.
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  gchar* made = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string valid = made;
  g_free(made);
  return valid;
}

}  // namespace

GVariant* encodeMenuEntries(const std::vector<MenuEntry>& entries) {
  GVariantBuilder items;
  const std::string type = std::string("a") + trovik_protocol::wire::GetMenu::ItemsEntry::kType;
  g_variant_builder_init(&items, G_VARIANT_TYPE(type.c_str()));
  for (const MenuEntry& entry : entries) {
    const std::string* icon = entry.icon.get();
    g_variant_builder_add_value(
        &items, trovik_protocol::wire::GetMenu::ItemsEntry::make(
                    entry.id, entry.parent, validUTF8(entry.title).c_str(), gboolean(entry.enabled),
                    validUTF8(entry.symbol).c_str(),
                    g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, icon ? icon->data() : nullptr,
                                              icon ? icon->size() : 0, 1)));
  }
  return g_variant_builder_end(&items);
}

std::vector<MenuEntry> flattenMenu(const NSMenu& menu, double scale) {
  std::vector<MenuEntry> entries;
  flattenInto(menu, 0, scale, entries);
  return entries;
}

std::shared_ptr<const std::string> menuIconPNG(const NSImage& image, double scale) {
  static std::mutex mutex;
  static std::map<std::pair<std::string, long>, std::shared_ptr<const std::string>> made;
  const std::string name = image.symbolName().value_or("");
  if (name.empty()) return nullptr;
  // The cache key uses whole pixels, so scales that round alike share an icon: 1.5 gives 24
  // pixels, and both 1 and 1.01 give 16.
  const long pixels = std::max(1L, std::lround(kIconPoints * scale));
  // Held through the drawing as well, so two threads asking for the same icon cannot both make it.
  std::lock_guard lock(mutex);
  auto key = std::make_pair(name, pixels);
  if (auto found = made.find(key); found != made.end()) return found->second;
  auto bitmap = std::make_shared<NSBitmapImageRep>(pixels, pixels);
  // The size in points stays 16 whatever the pixel count, which lets the drawing below ignore the
  // scale.
  bitmap->setSize({kIconPoints, kIconPoints});
  {
    // The graphics context is the calling thread's own.
    auto context = NSGraphicsContext::graphicsContextWithBitmapImageRep(bitmap);
    NSGraphicsContext::saveGraphicsState();
    NSGraphicsContext::setCurrentContext(context);
    NSSize size = image.size();
    // Fits the longer side to 16 points and keeps the proportions: a 32 by 16 image gets 0.5 and
    // is drawn 16 by 8, 4 points from the bottom edge. Taking at least 1 for each side avoids a
    // division by zero.
    double fit =
        std::min(kIconPoints / std::max(size.width, 1.0), kIconPoints / std::max(size.height, 1.0));
    NSSize drawn{size.width * fit, size.height * fit};
    image.drawInRect({{(kIconPoints - drawn.width) / 2, (kIconPoints - drawn.height) / 2}, drawn});
    NSGraphicsContext::restoreGraphicsState();
  }
  NSData png = bitmap->representationUsingType(NSBitmapImageFileTypePNG);
  auto bytes = std::make_shared<const std::string>(std::move(png.bytes));
  made.emplace(key, bytes);
  return bytes;
}
