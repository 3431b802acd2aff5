// An action's results applied through the file manager's own window (Wayland: only that window
// may set the clipboard or place a window there): the one subscription of the process to the
// service's results signals, handed to the toolkit's side (ResultsWindow) that each toolkit's
// folder implements (gtk3/, gtk4/, the Dolphin plugin's Qt). GLib and GIO only.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace trovik_plugin {

// What a toolkit does with the results, on the thread that subscribed (the file manager's main
// thread). What these throw is caught and logged.
struct ResultsWindow {
  // Puts the text (the bytes as the service sent them) on the clipboard as the window's.
  std::function<void(std::shared_ptr<const std::string> text)> setClipboard;
  // Shows (or replaces) panel `panel`: PNG pixels at `scale`, frame in the window's points (y
  // down), opacity `alpha`.
  std::function<void(std::uint64_t panel, GBytes* png, double x, double y, double width,
                     double height, double scale, double alpha)>
      showPanel;
  std::function<void(std::uint64_t panel, double alpha)> setPanelAlpha;
  std::function<void(std::uint64_t panel)> closePanel;
};

// Subscribes the process (once: later calls change nothing) to the results addressed to it on the
// session bus, for `window`. False without a session bus (logged).
bool subscribeWindowResults(ResultsWindow window);

}  // namespace trovik_plugin
