// What a file-manager plugin exchanges with Trovik's extension service, in plain types: the menu
// tree the service answers, the context of the moment that the plugin fills in, and why a request
// gave no menu. GLib only: every plugin, whatever its toolkit, links this.
#pragma once

#include <glib.h>

#include <optional>
#include <string>
#include <vector>

namespace trovik_plugin {

// The service on the session bus.
inline constexpr const char* kBusName = "org.trovik.Extension";
inline constexpr const char* kObjectPath = "/org/trovik/Extension";
inline constexpr const char* kInterface = "org.trovik.Extension1";

// The menu kinds the service knows.
enum MenuKind : guint32 { kItemsMenu = 0, kFolderMenu = 1, kSidePaneMenu = 2, kToolbarMenu = 3 };

// One item of a menu: its id within the menu, what the user sees, and the items of its submenu.
struct MenuItem {
  guint32 id = 0;
  std::string title;
  bool enabled = true;
  std::string symbol;  // the platform's symbol name ("" for none)
  std::string icon;    // the symbol as PNG bytes ("" for none)
  std::vector<MenuItem> children;
};

// A menu as the service built it: menu id 0 means the kind has no menu.
struct Menu {
  guint64 id = 0;
  std::vector<MenuItem> items;
};

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
};

// How the desktop looks to the caller: the text's size over the toolkit's designed size, its
// light or dark preference, high contrast, and whether animations are off. The service draws the
// caller's panel in it.
struct Appearance {
  double textScale = 1;
  bool dark = true;
  bool highContrast = false;
  bool reduceMotion = false;
};

// The context of the moment: what the plugin knows, each part optional.
struct Context {
  std::optional<std::string> display;  // "x11" or "wayland"
  std::optional<std::pair<double, double>> pointer;
  std::optional<guint32> modifiers;  // NSEvent's flags
  std::optional<Rect> monitor, workarea, window;
  std::optional<double> scale;
  std::optional<std::string> results;  // "service" or "caller"
  std::optional<Appearance> appearance;

  // The a{sv} of the interface (a floating reference).
  GVariant* toVariant() const;
};

// The modifier flags as the interface counts them.
inline constexpr guint32 kShiftKey = 0x20000, kControlKey = 0x40000, kOptionKey = 0x80000,
                         kCommandKey = 0x100000;

// Why a request gave no menu.
enum class Failure {
  kNone,
  kUnavailable,   // the service answered that the extension cannot be loaded
  kNotRunning,    // no service on the bus, nor one to start
  kTimedOut,      // no answer within the deadline
  kBackingOff,    // the service did not answer lately; not asked until it does
  kDisconnected,  // the service went away during the request
  kRefused,       // the service refused the request (a bad argument, an unknown menu)
  kNotKnown,      // the service knows no such call (an older revision of the interface)
  kBadReply,      // the answer does not make a menu
  kNoBus,         // no session bus
};

}  // namespace trovik_plugin
