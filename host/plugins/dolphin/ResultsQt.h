// An action's results through Dolphin's own window, where only that window can apply them
// (Wayland: no other process may set the clipboard or place a window there). The service sends
// them to this process; the text goes on the clipboard through Qt, and the panel shows as a
// tooltip-type popup on the window (an xdg popup without a grab: it takes neither the focus nor
// the clicks), with the pixels, frame, fade and closing the service sends.
#pragma once

#include "host/plugins/common/PluginTypes.h"

class QWidget;

namespace trovik_dolphin {

// Before an action is sent from `widget`'s window (may be null: Dolphin's active window). On
// Wayland (as Qt's platform says), asks for the results to come back here and describes the
// window in its own points (its area, the pointer in it, its scale); the monitor's global
// geometry, which means nothing there, goes. Elsewhere nothing changes. Never throws.
void prepareAction(trovik_plugin::Context& context, QWidget* widget) noexcept;

}  // namespace trovik_dolphin
