/*
 * Turns the service's flat list of entries into nested menu items in two passes. decodeMenu first
 * checks each entry against those before it and records it as a child of its parent by index; once
 * all have passed, assemble moves the items into place from the roots down. The caller's menu is
 * changed only then, so a refused reply leaves it as it was.
 */
#include "host/plugins/common/MenuDecoding.h"

#include <gio/gio.h>

#include <map>

#include "protocol/ExtensionWire.h"

namespace trovik_plugin {

namespace {

struct Entry {
  guint32 parent = 0;
  MenuItem item;
  std::vector<std::size_t> children;  // indices into the entries
};

// Moves the item out of its entry, so an entry can be assembled only once; that holds because each
// is listed either as a root or under a single parent. The recursion goes no deeper than the depth
// limit checked in decodeMenu.
MenuItem assemble(std::vector<Entry>& entries, std::size_t index) {
  MenuItem item = std::move(entries[index].item);
  for (std::size_t child : entries[index].children)
    item.children.push_back(assemble(entries, child));
  return item;
}

bool bad(GError** error, const char* message, guint32 id) {
  g_set_error(error, G_IO_ERROR, G_IO_ERROR_INVALID_DATA,
              "the service's menu is not a tree: %s (item %u)", message, id);
  return false;
}

}  // namespace

bool decodeMenu(GVariant* reply, Menu& menu, GError** error) {
  GVariant* list = nullptr;
  guint64 id = 0;
  // GetMenu, GetMenuFromFd and GetDeferredMenu answer alike.
  if (!trovik_protocol::wire::GetMenu::readOut(reply, &id, &list)) {
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_INVALID_DATA, "the service's menu has type %s",
                g_variant_get_type_string(reply));
    return false;
  }
  std::size_t count = g_variant_n_children(list);
  std::vector<Entry> entries;
  std::map<guint32, std::pair<std::size_t, std::size_t>> seen;  // id: index, depth
  std::vector<std::size_t> roots;
  bool ok = true;
  // The number reported as the item here is the count of entries, not an id.
  if (count > kMaxMenuEntries) ok = bad(error, "too many items", static_cast<guint32>(count));
  for (std::size_t i = 0; ok && i < count; ++i) {
    GVariant* child = g_variant_get_child_value(list, i);
    guint32 itemId = 0, parent = 0;
    const char* title = nullptr;
    const char* symbol = nullptr;
    gboolean enabled = FALSE;
    GVariant* icon = nullptr;
    trovik_protocol::wire::GetMenu::ItemsEntry::read(child, &itemId, &parent, &title, &enabled,
                                                     &symbol, &icon);
    gsize iconSize = 0;
    // These bytes belong to the icon variant, so they are copied into the item before the variant
    // is released below.
    const void* iconBytes = g_variant_get_fixed_array(icon, &iconSize, 1);
    std::size_t depth = 0;
    if (itemId == 0 || seen.count(itemId)) {
      ok = bad(error, "an id of 0 or one seen before", itemId);
    } else if (parent != 0 && !seen.count(parent)) {
      ok = bad(error, "a parent not seen before", itemId);
    } else if (parent != 0 && (depth = seen[parent].second + 1) >= kMaxMenuDepth) {
      ok = bad(error, "too deep", itemId);
    } else if (iconSize > kMaxIconBytes) {
      ok = bad(error, "an icon too large", itemId);
    } else {
      Entry entry;
      entry.parent = parent;
      entry.item.id = itemId;
      entry.item.title = title;
      entry.item.enabled = enabled;
      entry.item.symbol = symbol;
      if (iconSize) entry.item.icon.assign(static_cast<const char*>(iconBytes), iconSize);
      // The current size is the index the entry gets when it is pushed below, so this and the
      // links come first. Links are indices because a growing vector moves its entries: a root 5
      // followed by item 7 under it gives entry 0 the child index 1.
      seen[itemId] = {entries.size(), depth};
      if (parent == 0) {
        roots.push_back(entries.size());
      } else {
        entries[seen[parent].first].children.push_back(entries.size());
      }
      entries.push_back(std::move(entry));
    }
    g_variant_unref(icon);
    g_variant_unref(child);
  }
  g_variant_unref(list);
  if (!ok) return false;
  menu.id = id;
  menu.items.clear();
  for (std::size_t root : roots) menu.items.push_back(assemble(entries, root));
  return true;
}

}  // namespace trovik_plugin
