// The plugins' side of the service's menu answer, (menu_id, a(uusbsay)), turned into a tree of
// plain items.
#pragma once

#include <glib.h>

#include "host/plugins/common/PluginTypes.h"

namespace trovik_plugin {

// Bounds on what a plugin takes from the service.
inline constexpr std::size_t kMaxMenuEntries = 256;
inline constexpr std::size_t kMaxMenuDepth = 8;
inline constexpr std::size_t kMaxIconBytes = 1 << 20;

// Decodes a reply of type (ta(uusbsay)). False, with `error` set, when the entries do not make a
// tree: an id of 0 or seen before, a parent not seen before, too many entries or levels, an icon
// too large. Nothing of a bad reply is shown.
bool decodeMenu(GVariant* reply, Menu& menu, GError** error);

}  // namespace trovik_plugin
