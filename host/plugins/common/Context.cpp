#include <glib.h>

#include <string>
#include <vector>

#include "host/plugins/common/PluginTypes.h"

namespace trovik_plugin {

namespace {

// The authority file Xlib reads: XAUTHORITY, else ~/.Xauthority (when it is there).
std::optional<std::string> authorityFile() {
  const char* named = g_getenv("XAUTHORITY");
  if (named && *named) return std::string(named);
  gchar* home = g_build_filename(g_get_home_dir(), ".Xauthority", nullptr);
  std::optional<std::string> found;
  if (g_file_test(home, G_FILE_TEST_IS_REGULAR)) found = home;
  g_free(home);
  return found;
}

// The languages gettext would try for messages, best first: LANGUAGE's list (unless the locale is
// "C"), else the locale of LC_ALL, LC_MESSAGES or LANG, each with its less specific variants.
std::vector<std::string> preferredLanguages() {
  std::vector<std::string> languages;
  // In the "C" locale gettext translates nothing, whatever LANGUAGE says.
  std::string locale;
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = g_getenv(variable);
    if (value && *value) {
      locale = value;
      break;
    }
  }
  if (locale.empty() || locale == "C" || locale == "POSIX") return languages;
  for (const gchar* const* name = g_get_language_names_with_category("LC_MESSAGES"); *name;
       ++name) {
    std::string language = *name;
    if (language != "C" && language != "POSIX" &&
        languages.size() < trovik_protocol::context_limits::kMaxLanguages) {
      languages.push_back(std::move(language));
    }
  }
  return languages;
}

// Whether the service takes this part of a session as it is: what it would refuse is left out,
// so that an odd environment costs that field and never the menu.
bool taken(const Context& part) {
  GVariant* encoded = g_variant_ref_sink(part.toVariant());
  Context decoded;
  std::string problem;
  bool ok = trovik_protocol::decodeContext(encoded, decoded, problem);
  g_variant_unref(encoded);
  return ok;
}

}  // namespace

Context withSession(const Context& context) {
  Context filled = context;
  if (filled.display != std::string("wayland")) {
    const char* display = g_getenv("DISPLAY");
    if (!filled.x11Display && display && *display) filled.x11Display = display;
    if (!filled.xauthority && filled.x11Display) filled.xauthority = authorityFile();
  }
  if (!filled.languages) filled.languages = preferredLanguages();
  Context part;
  part.x11Display = filled.x11Display;
  if (!taken(part)) filled.x11Display.reset();
  part = {};
  part.xauthority = filled.xauthority;
  if (!taken(part)) filled.xauthority.reset();
  std::erase_if(*filled.languages, [](const std::string& language) {
    Context one;
    one.languages = {language};
    return !taken(one);
  });
  return filled;
}

}  // namespace trovik_plugin
