// The host's own keys in the settings file (beside the extension's "defaultCopyIsShell", which
// only the extension's reader and writer touch): the keyboard chords that stand for the toolbar
// item's click in the file managers' windows, and whether a copy also sets the primary selection
// (X11's middle-click paste). Read by the plugins and the service, written by the settings
// application. GLib and libplist only: the plugins link it.
//
// The file is a property list whose root is a dictionary, read as XML (libplist's readers recurse
// once per level, so a binary file or one nesting containers more than 64 deep is not handed to
// them); the writer always writes XML, keeps every other key, follows a symbolic link to the file
// it names and replaces that file atomically, and leaves a file that is there but cannot be read
// in whole as it was (throwing) rather than lose its other keys. A missing, unreadable or damaged
// file, a missing key or a value of another type gives the key's default.
#pragma once

#include <glib.h>

#include <optional>
#include <string>

namespace trovik_settings {

// The settings file under the user's real home (the user database's, else GLib's home).
std::string settingsPath();

// One keyboard shortcut for the toolbar item's click: the key it is stored under, its chord when
// the key is missing (GTK's accelerator notation), the modifier flags (as the interface counts
// them) that the click it stands for has, and the text key of its caption in the settings window.
struct ToolbarShortcut {
  const char* key;
  const char* defaultChord;
  guint32 modifiers;
  const char* captionKey;
};

// A click, an Option-click, a Shift-click. The defaults clash with none of the file managers' own
// bindings (Dolphin's Copy Location is Ctrl+Alt+C; Nemo's and Caja's Ctrl+Shift chords are D, I,
// N, O, T, W; Nautilus's N, T, Z; Thunar's N, O, P, W, Z).
inline constexpr ToolbarShortcut kToolbarShortcuts[] = {
    {"toolbarClickShortcut", "<Primary><Shift>c", 0, "settings.shortcutClick"},
    {"toolbarOptionClickShortcut", "<Primary><Alt><Shift>c", 0x80000, "settings.shortcutOption"},
    {"toolbarShiftClickShortcut", "<Primary><Alt><Shift>n", 0x20000, "settings.shortcutShift"},
};

inline constexpr const char* kPrimarySelectionKey = "alsoSetPrimarySelection";

// Each call reads or writes `file` (the settings file by default; the settings application gives
// the one its own writer of the extension's key uses).

// The chord stored for `shortcut` (its default when none is stored); "" means no shortcut.
std::string chordOf(const ToolbarShortcut& shortcut, const std::string& file = settingsPath());

// Whether a copy also sets the primary selection (false unless stored as true).
bool primarySelection(const std::string& file = settingsPath());

// The value stored under `key`, if it is of that type.
std::optional<std::string> readString(const char* key, const std::string& file = settingsPath());
std::optional<bool> readBool(const char* key, const std::string& file = settingsPath());

// Stores `value` under `key`, keeping every other key; creates the folder when needed. Throws
// std::runtime_error saying what failed; the file is then as it was.
void writeString(const char* key, const std::string& value,
                 const std::string& file = settingsPath());
void writeBool(const char* key, bool value, const std::string& file = settingsPath());

}  // namespace trovik_settings
