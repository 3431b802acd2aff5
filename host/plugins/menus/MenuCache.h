// The last menu of each kind, for file managers that ask for the same menu again and again
// (Nautilus asks when the selection changes and again when the menu opens; Caja and Nemo as they
// update their File menu): an unchanged selection asked for again within a moment is answered
// from the last menu instead of a new round trip. Within a moment only: the settings may have
// changed the menu since.
//
// Its menus are deferred (Client::deferredMenu): a selection is the file manager's file
// references, made into paths only when an item is chosen, so that a menu of 100,000 files costs
// the file manager's main thread no path.
//
// It also remembers the requests of the last few menus. The service keeps only the newest menu of
// each kind, but a file manager may show the items of an older one: Caja and Nemo ask again for
// other selections (the location's, as they update their other menus) while the contextual menu
// built before is still on screen. An item of a menu the service has let go is delivered through a
// new menu for the same request; the same request gives the same item ids.
#pragma once

#include <glib.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/plugins/common/Client.h"
#include "host/plugins/common/DeferredSelection.h"
#include "host/plugins/common/PluginTypes.h"

namespace trovik_plugin {

class MenuCache {
 public:
  using Selection = std::shared_ptr<const DeferredSelection>;

  // `freshForUs`: how long a menu may be reused, in microseconds.
  explicit MenuCache(gint64 freshForUs = 2 * G_USEC_PER_SEC) : freshFor_(freshForUs) {}

  // The menu of `kind` for the selection (empty for a folder's own menu) and the targeted folder:
  // the last one when it was made for the same request within the moment, else a new one from
  // the service, with the context `context()` gives (asked for only then). Null when the service
  // gives none.
  std::shared_ptr<const Menu> menu(Client& client, guint32 kind, Selection selection,
                                   std::string target, const std::function<Context()>& context) {
    if (std::shared_ptr<const Menu> last = find(kind, *selection, target)) {
      releaseElsewhere(std::move(selection));
      return last;
    }
    selection = share(std::move(selection));
    std::optional<Menu> fresh = client.deferredMenu(kind, selection, target, context());
    if (!fresh) {
      releaseElsewhere(std::move(selection));
      return nullptr;
    }
    return keep(kind, std::move(selection), std::move(target), std::move(*fresh));
  }

  // The last menu of `kind` if it was built for these files and folder within the moment.
  std::shared_ptr<const Menu> find(guint32 kind, const DeferredSelection& selection,
                                   const std::string& target) const {
    auto it = last_.find(kind);
    if (it == last_.end()) return nullptr;
    const Entry& entry = it->second;
    if (g_get_monotonic_time() - entry.when > freshFor_) return nullptr;
    if (entry.target != target || !entry.selection->sameFiles(selection)) return nullptr;
    return entry.menu;
  }

  // Keeps `menu`, made for this request, as the last of its kind (the one before it is dropped)
  // and returns it.
  std::shared_ptr<const Menu> store(guint32 kind, Selection selection, std::string target,
                                    Menu menu) {
    return keep(kind, share(std::move(selection)), std::move(target), std::move(menu));
  }

  // Delivers an item of the menu `menuId` of `kind`: directly when it is the newest menu of its
  // kind, else through a new menu for the request that menu was built for.
  void activate(Client& client, guint64 menuId, guint32 kind, guint32 itemId,
                const Context& context) {
    auto last = last_.find(kind);
    bool newest = last != last_.end() && last->second.menu && last->second.menu->id == menuId;
    auto request = recent_.find(menuId);
    if (!newest && request != recent_.end()) {
      Request again = request->second;
      std::optional<Menu> fresh = client.deferredMenu(kind, again.selection, again.target, context);
      if (fresh && fresh->id) {
        menuId = fresh->id;
        keep(kind, std::move(again.selection), std::move(again.target), std::move(*fresh));
      }
    }
    client.activate(menuId, itemId, context);
  }

  // How many selections are held (each once, however many menus were built for it).
  std::size_t selectionsHeld() const {
    std::vector<const DeferredSelection*> seen;
    auto note = [&seen](const Selection& selection) {
      if (std::find(seen.begin(), seen.end(), selection.get()) == seen.end())
        seen.push_back(selection.get());
    };
    for (const auto& [kind, entry] : last_) note(entry.selection);
    for (const auto& [id, request] : recent_) note(request.selection);
    return seen.size();
  }

 private:
  // A selection is shared by the menus built for it: a file manager asks for the same large
  // selection again and again, and each copy of the references to 10,000 files would cost some
  // 80 kB in the file manager's process, and 10,000 references more. Selections the cache lets go
  // go on a worker thread (releaseElsewhere).
  struct Entry {
    Selection selection;
    std::string target;
    gint64 when = 0;
    std::shared_ptr<const Menu> menu;
  };
  struct Request {
    guint32 kind = 0;
    Selection selection;
    std::string target;
  };

  // The held selection with the same files if there is one (`selection` is let go), else
  // `selection`.
  Selection share(Selection selection) const {
    auto same = [&selection](const Selection& held) {
      return held && (held == selection || held->sameFiles(*selection));
    };
    const Selection* found = nullptr;
    for (const auto& [kind, entry] : last_)
      if (!found && same(entry.selection)) found = &entry.selection;
    for (const auto& [id, request] : recent_)
      if (!found && same(request.selection)) found = &request.selection;
    if (!found) return selection;
    releaseElsewhere(std::move(selection));
    return *found;
  }

  std::shared_ptr<const Menu> keep(guint32 kind, Selection selection, std::string target,
                                   Menu menu) {
    Entry& entry = last_[kind];
    Selection previous = std::move(entry.selection);
    entry.selection = std::move(selection);
    entry.target = std::move(target);
    entry.when = g_get_monotonic_time();
    entry.menu = std::make_shared<const Menu>(std::move(menu));
    releaseElsewhere(std::move(previous));
    if (entry.menu->id) {
      recent_[entry.menu->id] = Request{kind, entry.selection, entry.target};
      order_.push_back(entry.menu->id);
      while (order_.size() > kRecent) {
        auto oldest = recent_.find(order_.front());
        if (oldest != recent_.end()) {
          releaseElsewhere(std::move(oldest->second.selection));
          recent_.erase(oldest);
        }
        order_.erase(order_.begin());
      }
    }
    return entry.menu;
  }

  static constexpr std::size_t kRecent = 8;
  gint64 freshFor_;
  std::map<guint32, Entry> last_;
  std::map<guint64, Request> recent_;  // the requests of the last kRecent menus, by menu id
  std::vector<guint64> order_;         // their ids, oldest first
};

}  // namespace trovik_plugin
