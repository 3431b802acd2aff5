// The desktop's appearance as the file manager's GTK (3 or 4) sees it, for the caller's context:
// the service draws this caller's panel in it. GTK's own settings (the theme, its dark preference,
// the font resolution, animations; the same property names in GTK 3 and 4) and GNOME's interface
// settings where their schemas are installed, read by the same rules as the desktop helper on X11:
// a dark theme or variant, GTK's dark preference or GNOME's "prefer-dark" make it dark; GNOME's
// "prefer-light" or a light high-contrast theme light; with no preference at all ("default", which
// GNOME also writes for its light style) the panel keeps its own dark look.
#pragma once

#include <gio/gio.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "host/plugins/common/PluginTypes.h"

namespace trovik_plugin {

namespace desktop_appearance {

inline std::string lowercase(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A schema's settings when it is installed with the key; null otherwise (never GLib's abort on a
// missing schema). Made once per schema by the caller.
inline GSettings* settingsWithKey(const char* schemaId, const char* key) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema =
      source ? g_settings_schema_source_lookup(source, schemaId, TRUE) : nullptr;
  if (!schema) return nullptr;
  bool has = g_settings_schema_has_key(schema, key);
  g_settings_schema_unref(schema);
  return has ? g_settings_new(schemaId) : nullptr;
}

}  // namespace desktop_appearance

// `settings`: the display's GtkSettings (as a GObject); `dpiScale`: what the toolkit multiplies
// GTK's font resolution by for its text (GTK 3's GDK_DPI_SCALE; 1 for GTK 4).
inline Appearance desktopAppearance(GObject* settings, double dpiScale) {
  using namespace desktop_appearance;
  static GSettings* interface = settingsWithKey("org.gnome.desktop.interface", "color-scheme");
  static GSettings* a11y = settingsWithKey("org.gnome.desktop.a11y.interface", "high-contrast");
  Appearance appearance;
  gint xftDpi = -1;
  gchar* themeName = nullptr;
  gboolean preferDark = FALSE, animations = TRUE;
  if (settings) {
    g_object_get(settings, "gtk-xft-dpi", &xftDpi, "gtk-theme-name", &themeName,
                 "gtk-application-prefer-dark-theme", &preferDark, "gtk-enable-animations",
                 &animations, nullptr);
  }
  // Text size: GTK's resolution for its text (1024ths of a dot per inch; on Wayland it already
  // holds GNOME's text-scaling-factor) over the 96 its sizes are designed at.
  if (xftDpi > 0) appearance.textScale = xftDpi / 1024.0 / 96.0 * dpiScale;
  if (!(appearance.textScale >= trovik_protocol::context_limits::kMinTextScale &&
        appearance.textScale <= trovik_protocol::context_limits::kMaxTextScale))
    appearance.textScale = 1;

  // The theme: GTK_THEME (NAME or NAME:VARIANT) wins over the setting, as in GTK.
  std::string theme = themeName ? themeName : "";
  g_free(themeName);
  std::string variant;
  if (const char* env = std::getenv("GTK_THEME"); env && *env) {
    theme = env;
    if (auto colon = theme.find(':'); colon != std::string::npos) {
      variant = lowercase(theme.substr(colon + 1));
      theme.resize(colon);
    }
  }
  std::string lower = lowercase(theme);
  bool inverse = lower == "highcontrastinverse";
  appearance.highContrast = lower.rfind("highcontrast", 0) == 0 ||
                            (a11y && g_settings_get_boolean(a11y, "high-contrast"));
  std::string scheme;
  if (interface) {
    gchar* value = g_settings_get_string(interface, "color-scheme");
    scheme = value ? value : "";
    g_free(value);
    if (!g_settings_get_boolean(interface, "enable-animations")) animations = FALSE;
  }
  bool dark = preferDark || variant == "dark" || inverse ||
              (lower.size() >= 5 && lower.compare(lower.size() - 5, 5, "-dark") == 0) ||
              scheme == "prefer-dark";
  bool light = scheme == "prefer-light" || (appearance.highContrast && !inverse);
  appearance.dark = dark || !light;
  appearance.reduceMotion = !animations;
  return appearance;
}

}  // namespace trovik_plugin
