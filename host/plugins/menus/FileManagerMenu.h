// The extension's menu tree as a file manager's own items, for every file manager whose extension
// library has the shape that Nautilus set (a menu item object with a name, a label, a tip and an
// icon, an "activate" signal, submenus of items): Nautilus, Nemo, Caja and Thunar differ only in
// the names of these calls, which each plugin gives as `Api` (a MenuCalls of its functions).
//
// Each item that acts carries the menu's id and its own id, nothing else: the selection stays in
// the service, so an item that the file manager keeps alive too long holds a few bytes.
#pragma once

#include <glib-object.h>

#include <string>

#include "host/plugins/common/IconCache.h"
#include "host/plugins/common/Labels.h"
#include "host/plugins/common/PluginTypes.h"

namespace trovik_plugin {

// What an item that acts delivers.
struct ItemTarget {
  guint64 menuId = 0;
  guint32 kind = 0;
  guint32 itemId = 0;
};

// The target an item carries, or nullptr for an item without action (a submenu's head, or
// another program's item).
inline const ItemTarget* itemTarget(gpointer item) {
  return static_cast<const ItemTarget*>(g_object_get_data(G_OBJECT(item), "trovik-target"));
}

// The name of an item: unique within its menu kind, and across kinds, since a file manager may
// keep the actions of the items' menu and of the folder's menu side by side.
inline std::string itemName(guint32 kind, guint32 id) {
  static const char* const kinds[] = {"items", "folder", "sidepane", "toolbar"};
  return std::string("Trovik::") + (kind < 4 ? kinds[kind] : "other") + "::" + std::to_string(id);
}

// A file manager's calls as an Api (see below), from its functions.
template <class ItemType, class SubmenuType,
          ItemType* (*kNewItem)(const char*, const char*, const char*, const char*),
          SubmenuType* (*kNewSubmenu)(), void (*kAppend)(SubmenuType*, ItemType*),
          void (*kSetSubmenu)(ItemType*, SubmenuType*), bool kShowsIcons>
struct MenuCalls {
  using Item = ItemType;
  using Submenu = SubmenuType;
  static constexpr bool kIcons = kShowsIcons;
  static Item* newItem(const char* name, const char* label, const char* tip, const char* icon) {
    return kNewItem(name, label, tip, icon);
  }
  static Submenu* newSubmenu() { return kNewSubmenu(); }
  static void append(Submenu* menu, Item* item) { kAppend(menu, item); }
  static void setSubmenu(Item* item, Submenu* menu) { kSetSubmenu(item, menu); }
};

// Api provides:
//   using Item = ...; using Submenu = ...;
//   static Item* newItem(const char* name, const char* label, const char* tip, const char* icon);
//   static Submenu* newSubmenu();
//   static void append(Submenu*, Item*);
//   static void setSubmenu(Item*, Submenu*);
//   static constexpr bool kIcons;   // whether the file manager shows an item's icon
// `onActivate` is connected to each item that acts: void (*)(Item*, gpointer). With `disabledWhy`
// no item acts: each is shown disabled, with that as its tip.
template <typename Api>
GList* fileManagerItems(const std::vector<MenuItem>& items, guint64 menuId, guint32 kind,
                        GCallback onActivate, const std::string& parentTitle = "",
                        const char* disabledWhy = nullptr) {
  GList* list = nullptr;
  for (const MenuItem& item : items) {
    std::string name = itemName(kind, item.id);
    std::string label = mnemonicLabel(item.title);
    std::string tip = disabledWhy ? std::string(disabledWhy)
                                  : itemTooltip(parentTitle, item.title, !item.children.empty());
    std::string icon = Api::kIcons && !item.icon.empty() ? iconFile(item.icon) : "";
    typename Api::Item* entry = Api::newItem(name.c_str(), label.c_str(), tip.c_str(),
                                             icon.empty() ? nullptr : icon.c_str());
    if (!item.children.empty()) {
      typename Api::Submenu* submenu = Api::newSubmenu();
      GList* children =
          fileManagerItems<Api>(item.children, menuId, kind, onActivate, item.title, disabledWhy);
      for (GList* l = children; l; l = l->next) {
        Api::append(submenu, static_cast<typename Api::Item*>(l->data));
        g_object_unref(l->data);
      }
      g_list_free(children);
      Api::setSubmenu(entry, submenu);
      g_object_unref(submenu);
    } else if (item.enabled && !disabledWhy) {
      auto* target = g_new(ItemTarget, 1);
      *target = {menuId, kind, item.id};
      g_object_set_data_full(G_OBJECT(entry), "trovik-target", target, g_free);
      g_signal_connect(entry, "activate", onActivate, nullptr);
    }
    if (!item.enabled || disabledWhy || (item.children.empty() && !itemTarget(entry)))
      g_object_set(entry, "sensitive", FALSE, nullptr);
    list = g_list_append(list, entry);
  }
  return list;
}

}  // namespace trovik_plugin
