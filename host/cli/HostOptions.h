// The host's command line: what Finder reports, how Finder answers the script, the desktop, the
// output wanted, and the one command to carry out.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "platform/appkit/Geometry.h"
#include "platform/foundation/NSURL.h"

struct ScreenOption {
  NSRect frame;
  NSRect visibleFrame;
};

// The commands, each with what it takes, checked when the command line is read.
namespace host_command {
struct Menu {
  long kind;  // an FIMenuKind value, or any other number
};
struct Choose {
  std::vector<std::string> titles;  // the title path, outermost first
};
struct Action {
  std::string selector;
};
struct Toolbar {};
struct ToolbarImage {
  std::string folder;
};
struct SettingsGet {};
struct SettingsSetShell {
  bool value;
};
}  // namespace host_command

using HostCommand = std::variant<host_command::Menu, host_command::Choose, host_command::Action,
                                 host_command::Toolbar, host_command::ToolbarImage,
                                 host_command::SettingsGet, host_command::SettingsSetShell>;

struct HostOptions {
  // The selected items as file URLs, in order: --select first, then --select-from. A path that
  // ends in "/" is sent as a folder's URL.
  std::vector<NSURL> select;
  std::optional<NSURL> target;  // sent as a folder's URL when the path ends in "/"
  std::vector<std::string> finderSelect;
  std::optional<std::string> finderInsertion;
  long automationDecision = 0;  // 0 allows; otherwise the error number the system answers
  std::vector<ScreenOption> screens;
  bool noScreens = false;
  std::optional<std::string> userHome;
  std::optional<NSPoint> mouse;
  bool option = false, shift = false, command = false, control = false;
  bool json = false;
  std::optional<std::string> pasteboardOut;
  std::optional<std::string> hudPng;
  bool realTime = false;
  bool desktop = false;  // the real desktop in DISPLAY, not the simulated one
  HostCommand what;      // the command to carry out
};

// A command line that cannot be carried out: the one-line message says why.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The usage text, exactly as scripts and people read it.
const std::string& hostUsage();

// Parses the arguments (without the program name). Throws UsageError. Returns nothing when help
// was asked for.
std::optional<HostOptions> parseHostOptions(int argc, char** argv);
