// GDK's modifier state as the interface's flags, for GTK 3 and GTK 4 alike: Alt is Option, Super
// and Meta are Command.
#pragma once

#include <gtk/gtk.h>

#include "host/plugins/common/Modifiers.h"

namespace trovik_plugin {

inline guint32 gdkModifierFlags(guint state) {
#if GTK_MAJOR_VERSION >= 4
  const guint alt = GDK_ALT_MASK;
#else
  const guint alt = GDK_MOD1_MASK;
#endif
  return modifierFlags({(state & GDK_SHIFT_MASK) != 0, (state & GDK_CONTROL_MASK) != 0,
                        (state & alt) != 0, (state & (GDK_SUPER_MASK | GDK_META_MASK)) != 0});
}

}  // namespace trovik_plugin
