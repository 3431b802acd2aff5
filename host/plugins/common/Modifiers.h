// The modifier keys held, as the interface counts them (NSEvent's flags): the one mapping every
// toolkit's state goes through (host/plugins/gdk for GTK 3 and 4; the Dolphin plugin for Qt).
#pragma once

#include <glib.h>

#include "host/plugins/common/PluginTypes.h"

namespace trovik_plugin {

struct HeldKeys {
  bool shift = false, control = false, option = false, command = false;
};

inline guint32 modifierFlags(HeldKeys keys) {
  return (keys.shift ? kShiftKey : 0) | (keys.control ? kControlKey : 0) |
         (keys.option ? kOptionKey : 0) | (keys.command ? kCommandKey : 0);
}

}  // namespace trovik_plugin
