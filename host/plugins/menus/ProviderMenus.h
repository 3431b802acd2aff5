// What the menu provider of every file manager built on GObject file infos does (Thunar, Nautilus,
// Nemo, Caja): the items' menu for a list of file infos, the folder's own menu for a folder, both
// as the file manager's items (FileManagerMenu.h), and a chosen item delivered to the service.
// Each plugin gives its names (`Api`, as FileManagerMenu.h says) and the context of the moment.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "host/plugins/common/DeferredSelection.h"
#include "host/plugins/common/FilePaths.h"
#include "host/plugins/common/PluginProcess.h"
#include "host/plugins/menus/FileManagerMenu.h"
#include "host/plugins/menus/MenuCache.h"

namespace trovik_plugin {

// The process's menu cache (see MenuCache.h): made on first use, kept for the life of the process.
// `freshForUs` counts on the first call only; a negative one reuses no menu (a file manager that
// asks once for each menu it shows).
inline MenuCache& processMenuCache(gint64 freshForUs = 2 * G_USEC_PER_SEC) {
  static MenuCache* one = new MenuCache(freshForUs);
  return *one;
}

using ContextNow = std::function<Context()>;

// The file manager's items for the menu of `kind` over `selection` and the targeted folder, or
// null when the service gives none. Each item that acts calls `onActivate`; with `disabledWhy`
// none acts, each saying why.
template <class Api>
GList* providerItems(guint32 kind, std::shared_ptr<DeferredSelection> selection, std::string target,
                     const ContextNow& context, GCallback onActivate,
                     const char* disabledWhy = nullptr) {
  std::shared_ptr<const Menu> menu = processMenuCache().menu(
      processClient(), kind, std::move(selection), std::move(target), context);
  if (!menu || !menu->id) return nullptr;
  return fileManagerItems<Api>(menu->items, menu->id, kind, onActivate, "", disabledWhy);
}

// The items' menu for a selection already made of the file manager's list (as selectionItems).
template <class Api>
GList* selectionItemsFor(std::shared_ptr<DeferredSelection> selection, const ContextNow& context,
                         GCallback onActivate) {
  if (selection->empty()) return nullptr;
  const bool complete = selection->complete();
  // A selection of nothing local asks for its (disabled) items' titles with the home folder as
  // the target: nothing of it is ever copied.
  std::string folder =
      selection->anyLocal() ? parentPathOf(selection->firstLocal()) : g_get_home_dir();
  return providerItems<Api>(kItemsMenu, std::move(selection), std::move(folder), context,
                            onActivate, complete ? nullptr : notLocalMessage());
}

// The items' menu for the file manager's list of file infos (see selectionOfFiles; `target` gives
// what an item that is no local file leads to, may be null): none when nothing is selected. When
// an item stands for no local file the whole selection gets no copy: the items show, disabled,
// saying why. The targeted folder is the first local file's.
template <class Api, class Iface, class Info>
GList* selectionItems(GList* files, GType ifaceType, GFile* (*location)(Info*),
                      GFile* (*target)(Info*), const ContextNow& context, GCallback onActivate) {
  // References only (the file manager's own GFiles): the paths are made when an item is chosen,
  // off this thread.
  return selectionItemsFor<Api>(selectionOfFiles<Iface>(files, ifaceType, location, target),
                                context, onActivate);
}

// The folder's own menu of `kind` (the view's background, or a side pane's folder) for the file
// manager's `folder` (may be null), whose `location` and `target` (what it leads to; may be null)
// give new references: none when it stands for no local folder (Recent, Favorites, a search's
// root; the trash's root stands for the trash's files/ folder).
template <class Api, class Info>
GList* folderItems(guint32 kind, Info* folder, GFile* (*location)(Info*), GFile* (*target)(Info*),
                   const ContextNow& context, GCallback onActivate) {
  GFile* place = folder ? location(folder) : nullptr;
  GFile* leadsTo = folder && target ? target(folder) : nullptr;
  std::string path = standsForPath(place, leadsTo);
  if (leadsTo) g_object_unref(leadsTo);
  if (place) g_object_unref(place);
  if (path.empty()) return nullptr;
  return providerItems<Api>(kind, std::make_shared<DeferredSelection>(), std::move(path), context,
                            onActivate);
}

// Delivers the chosen `item` (an item fileManagerItems made) with the context of the moment.
inline void activateItem(gpointer item, Context context) {
  if (const ItemTarget* target = itemTarget(item))
    processMenuCache().activate(processClient(), target->menuId, target->kind, target->itemId,
                                context);
}

}  // namespace trovik_plugin
