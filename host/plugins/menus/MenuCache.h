// The last menu of each kind, for file managers that ask for the same menu again and again
// (Nautilus asks when the selection changes and again when the menu opens; Caja and Nemo as they
// update their File menu): an unchanged selection asked for again within a moment is answered
// from the last menu instead of a new round trip. Within a moment only: the settings may have
// changed the menu since.
#pragma once

#include <glib.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/plugins/common/PluginTypes.h"

namespace trovik_plugin {

class MenuCache {
 public:
  // `freshForUs`: how long a menu may be reused, in microseconds.
  explicit MenuCache(gint64 freshForUs = 2 * G_USEC_PER_SEC) : freshFor_(freshForUs) {}

  // The last menu of `kind` if it was built for these paths and folder within the moment.
  std::shared_ptr<const Menu> find(guint32 kind, const std::vector<std::string>& paths,
                                   const std::string& target) const {
    auto it = last_.find(kind);
    if (it == last_.end()) return nullptr;
    const Entry& entry = it->second;
    if (g_get_monotonic_time() - entry.when > freshFor_) return nullptr;
    if (entry.target != target || entry.paths != paths) return nullptr;
    return entry.menu;
  }

  // Keeps `menu` as the last of its kind (the one before it is dropped) and returns it.
  std::shared_ptr<const Menu> store(guint32 kind, std::vector<std::string> paths,
                                    std::string target, Menu menu) {
    Entry& entry = last_[kind];
    entry.paths = std::move(paths);
    entry.target = std::move(target);
    entry.when = g_get_monotonic_time();
    entry.menu = std::make_shared<const Menu>(std::move(menu));
    return entry.menu;
  }

 private:
  struct Entry {
    std::vector<std::string> paths;
    std::string target;
    gint64 when = 0;
    std::shared_ptr<const Menu> menu;
  };
  gint64 freshFor_;
  std::map<guint32, Entry> last_;
};

}  // namespace trovik_plugin
