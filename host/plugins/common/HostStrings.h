// The texts that the plugins show of their own (not the service's menus): the bundle's "Host"
// tables, built into the plugin library (host/tools/PluginStrings.cpp writes them from
// resources/*.lproj/Host.strings), in the user's language.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace trovik_plugin {

// One text of one localization.
struct HostStringsRow {
  const char* language;  // the .lproj folder's name: "en", "de", ...
  const char* key;
  const char* text;
};

// Every row, each key's English row first. Written at build time.
extern const HostStringsRow kHostStrings[];
extern const std::size_t kHostStringsCount;

// The text of KEY in the first of LANGUAGES (a NULL-ended list, most wanted first, in the form
// of g_get_language_names: "fr_FR.UTF-8", "fr_FR", "fr.UTF-8", "fr", "C") that has one, else the
// English text; an unknown key gives the key itself.
std::string hostString(std::string_view key, const char* const* languages);

// The same in the user's languages (g_get_language_names: LANGUAGE, LC_ALL, LC_MESSAGES, LANG).
std::string hostString(std::string_view key);

// The text with each ellipsis character ("…") as three dots, as Thunar 4.18 writes its own
// menu items ("Preferences...").
std::string withThreeDots(std::string text);

}  // namespace trovik_plugin
