// The desktop's appearance as GTK programs on this display see it: the font resolution GTK gives
// its own text, GTK's theme and settings (XSETTINGS, or settings.ini where no settings daemon
// runs), and GNOME's interface settings.
#include <gio/gio.h>

#include <X11/Xlib.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "platform/appkit/backend/gtk3-x11/Gtk3X11Parts.h"
#include "platform/dispatch/MainThread.h"

namespace {

constexpr double kDesignedDpi = 96;

// A schema's settings, when the schema is installed with the key; null otherwise. Made once.
GSettings* settingsWithKey(const char* schemaId, const char* key) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return nullptr;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, schemaId, TRUE);
  if (!schema) return nullptr;
  bool has = g_settings_schema_has_key(schema, key);
  g_settings_schema_unref(schema);
  return has ? g_settings_new(schemaId) : nullptr;
}

struct GnomeInterface {
  GSettings* interface = settingsWithKey("org.gnome.desktop.interface", "text-scaling-factor");
  GSettings* a11y = settingsWithKey("org.gnome.desktop.a11y.interface", "high-contrast");
  bool hasColorScheme = interface && [this] {
    GSettingsSchema* schema = nullptr;
    g_object_get(interface, "settings-schema", &schema, nullptr);
    bool has = schema && g_settings_schema_has_key(schema, "color-scheme");
    if (schema) g_settings_schema_unref(schema);
    return has;
  }();
};

// GNOME's settings, when there is a session bus for them to follow (a GNOME session always has
// one); none otherwise.
GnomeInterface& gnome() {
  static GnomeInterface none{nullptr, nullptr, false};
  if (!gtk3_x11_backend::sessionBusIsThere()) return none;
  static GnomeInterface settings;
  return settings;
}

std::string lowercase(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Whether a settings daemon serves XSETTINGS on the screen: GNOME's folds its text-scaling factor
// into the font resolution it gives GTK, which must then not be counted twice.
bool settingsDaemonRuns(Display* display) {
  if (!display) return false;
  std::string name = "_XSETTINGS_S" + std::to_string(DefaultScreen(display));
  Atom selection = XInternAtom(display, name.c_str(), False);
  return XGetSelectionOwner(display, selection) != None;
}

}  // namespace

AppearanceRecord X11DesktopState::readAppearance() {
  AppearanceRecord record;
  GdkScreen* screen = gdk_screen_get_default();
  GtkSettings* settings = gtk_settings_get_default();  // also makes GDK take GTK's resolution
  GnomeInterface& desktop = gnome();

  // Text size: what GTK gives its own text (gtk-xft-dpi from XSETTINGS or Xft.dpi, times
  // GDK_DPI_SCALE), and GNOME's factor where no daemon has folded it in already.
  double dpi = screen ? gdk_screen_get_resolution(screen) : -1;
  if (dpi > 0) record.textScale = dpi / kDesignedDpi;
  bool daemon;
  {
    std::lock_guard lock(mutex_);
    daemon = settingsDaemonRuns(display_);
  }
  if (desktop.interface && !daemon) {
    double factor = g_settings_get_double(desktop.interface, "text-scaling-factor");
    if (factor > 0) record.textScale *= factor;
  }
  if (!(record.textScale >= 0.5 && record.textScale <= 4)) record.textScale = 1;

  // The theme: GTK_THEME (NAME or NAME:VARIANT) wins over the setting, as in GTK.
  std::string theme;
  if (settings) {
    gchar* name = nullptr;
    g_object_get(settings, "gtk-theme-name", &name, nullptr);
    if (name) theme = name;
    g_free(name);
  }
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
  record.highContrast = lower.starts_with("highcontrast");
  if (desktop.a11y && g_settings_get_boolean(desktop.a11y, "high-contrast")) {
    record.highContrast = true;
  }

  // Light or dark: a dark theme or variant, GTK's dark preference or GNOME's colour scheme make it
  // dark; a light preference (GNOME's "prefer-light", a light high-contrast theme) light; with no
  // preference at all the panel keeps its own dark look.
  gboolean preferDark = FALSE;
  if (settings) g_object_get(settings, "gtk-application-prefer-dark-theme", &preferDark, nullptr);
  std::string scheme;
  if (desktop.hasColorScheme) {
    gchar* value = g_settings_get_string(desktop.interface, "color-scheme");
    scheme = value ? value : "";
    g_free(value);
  }
  bool dark = preferDark || variant == "dark" || inverse || lower.ends_with("-dark") ||
              scheme == "prefer-dark";
  bool light = scheme == "prefer-light" || (record.highContrast && !inverse);
  record.dark = dark || !light;

  // Motion: GTK's animations setting, and GNOME's.
  gboolean animations = TRUE;
  if (settings) g_object_get(settings, "gtk-enable-animations", &animations, nullptr);
  if (desktop.interface && !g_settings_get_boolean(desktop.interface, "enable-animations")) {
    animations = FALSE;
  }
  record.reduceMotion = !animations;
  return record;
}

AppearanceRecord X11DesktopState::appearance() {
  if (isMainThread()) {
    AppearanceRecord now = readAppearance();
    std::lock_guard lock(mutex_);
    appearance_ = now;
    return now;
  }
  std::lock_guard lock(mutex_);
  return appearance_;
}
