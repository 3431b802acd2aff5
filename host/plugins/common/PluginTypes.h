// What a file-manager plugin exchanges with Trovik's extension service, in plain types: the menu
// tree the service answers, the context of the moment that the plugin fills in, and why a request
// gave no menu. GLib only: every plugin, whatever its toolkit, links this.
#pragma once

#include <glib.h>

#include "host/protocol/Context.h"
#include "host/protocol/Names.h"

#include <optional>
#include <string>
#include <vector>

namespace trovik_plugin {

// The service on the session bus.
inline constexpr const char* kBusName = trovik_protocol::kBusName;
inline constexpr const char* kObjectPath = trovik_protocol::kObjectPath;
inline constexpr const char* kInterface = trovik_protocol::kInterface;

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

// The context of the moment: what the plugin knows, each part optional (the wire's own struct).
using Rect = trovik_protocol::Rect;
using Context = trovik_protocol::RequestContext;
// How the desktop looks to the caller (text scale, dark, high contrast, reduce motion): the
// service draws the caller's panel in it.
using Appearance = trovik_protocol::Appearance;

// The context with the caller's session filled in where the adapter left it out, from the
// process's environment (the file manager's): the X11 display and its authority file (for an X11
// or unknown display kind), and the preferred languages as gettext resolves them.
Context withSession(const Context& context);

// The modifier flags as the interface counts them.
using trovik_protocol::kCommandKey;
using trovik_protocol::kControlKey;
using trovik_protocol::kOptionKey;
using trovik_protocol::kShiftKey;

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
