/*
 * Files each caller's menus under its bus name and finds an item again by caller, menu id and item
 * id. keep() hands out the id that item() and release() expect, and starts the name watch whose
 * callback ends in forget(). The pointer item() returns leads into the stored list, so it must be
 * used before that caller's menus next change.
 */
#include "host/service/CallerMenus.h"

#include <algorithm>

#include "host/service/RequestError.h"

CallerMenus::~CallerMenus() {
  for (auto& [name, caller] : callers_) {
    // The watch's callback holds a plain pointer to this object, so it must not outlive it.
    if (caller.watch) g_bus_unwatch_name(caller.watch);
  }
}

std::uint64_t CallerMenus::keep(const std::string& name, StoredMenu menu) {
  // Ids come from one counter for all callers and are not reused, so the id of a replaced menu
  // does not find its successor.
  menu.id = nextMenuId_++;
  auto [found, added] = callers_.try_emplace(name);
  Caller& caller = found->second;
  // Only a new entry gets a watch. The entry stays when its last menu is released, so a later menu
  // adds no second one.
  if (added && connection_) {
    // The caller's menus go when it leaves the bus; if it left already, at once.
    struct Watch {
      CallerMenus* menus;
      std::string name;
    };
    caller.watch = g_bus_watch_name_on_connection(
        connection_, name.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
        [](GDBusConnection*, const char*, gpointer data) {
          auto* watch = static_cast<Watch*>(data);
          watch->menus->forget(watch->name);
        },
        new Watch{this, name}, [](gpointer data) { delete static_cast<Watch*>(data); });
  }
  // A newer menu of a kind replaces the older one.
  std::erase_if(caller.menus, [&](const StoredMenu& kept) { return kept.kind == menu.kind; });
  const std::uint64_t id = menu.id;
  caller.menus.push_back(std::move(menu));
  return id;
}

void CallerMenus::forget(const std::string& name) {
  auto found = callers_.find(name);
  if (found == callers_.end()) return;
  // The id is copied before the erase destroys it. Unwatching comes last, as it may free the data
  // that `name` refers to when the watch's own callback called this.
  guint watch = found->second.watch;
  callers_.erase(found);
  if (watch) g_bus_unwatch_name(watch);
}

std::pair<const StoredMenu*, std::shared_ptr<NSMenuItem>> CallerMenus::item(
    const std::string& caller, std::uint64_t menuId, std::uint32_t itemId) const {
  const StoredMenu* menu = nullptr;
  if (auto found = callers_.find(caller); found != callers_.end()) {
    for (const StoredMenu& kept : found->second.menus) {
      // Only this caller's menus are searched, so another caller's id is as unknown as one never
      // given.
      if (kept.id == menuId) menu = &kept;
    }
  }
  if (!menu) {
    throw RequestError(RequestError::UnknownMenu,
                       "no menu " + std::to_string(menuId) + " of this caller");
  }
  // Item ids start at 1: three items allow 1 to 3. Zero is refused first, since subtracting 1 from
  // it would wrap around.
  if (itemId == 0 || itemId > menu->items.size()) {
    throw RequestError(RequestError::InvalidArgument,
                       "menu " + std::to_string(menuId) + " has no item " + std::to_string(itemId));
  }
  std::shared_ptr<NSMenuItem> item = menu->items[itemId - 1];
  if (!item->action()) {
    throw RequestError(RequestError::InvalidArgument,
                       "item " + std::to_string(itemId) + " has no action");
  }
  return {menu, std::move(item)};
}

void CallerMenus::release(const std::string& name, std::uint64_t menuId) {
  auto caller = callers_.find(name);
  // The count of erased menus tells whether the id was there; an unknown caller ends the test
  // before its entry is read.
  if (caller == callers_.end() || !std::erase_if(caller->second.menus, [&](const StoredMenu& kept) {
        return kept.id == menuId;
      })) {
    throw RequestError(RequestError::UnknownMenu,
                       "no menu " + std::to_string(menuId) + " of this caller");
  }
}
