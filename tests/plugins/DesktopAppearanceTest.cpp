// The appearance a GTK file manager's plugin sends with its context, read from a real GTK 3's
// settings and GNOME's settings (GLib's memory backend, so nothing of the machine's is read or
// written), case by case: light or dark, high contrast, reduced motion, text size. Needs a display
// (label desktop, under scripts/with-desktop.sh).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

#include "host/plugins/gdk/DesktopAppearance.h"

using trovik_plugin::Appearance;

namespace {

// One row is one desktop state and what must be read from it. The row's name becomes part of the
// test's name, so it has to be unique and made of letters, digits or underscores only.
struct Case {
  const char* name;
  const char* gtkTheme;     // GTK_THEME, or null for none
  const char* themeName;    // gtk-theme-name
  bool preferDark;          // gtk-application-prefer-dark-theme
  const char* colorScheme;  // GNOME's color-scheme
  bool gnomeHighContrast;   // GNOME's a11y high-contrast
  bool gtkAnimations;       // gtk-enable-animations
  bool gnomeAnimations;     // GNOME's enable-animations
  int xftDpi;               // gtk-xft-dpi, in 1024ths
  // Passed to the reader beside the settings, and multiplied with the resolution: 144 dpi against
  // 96 is 1.5, times 1.25 gives the 1.875 of the larger-text row.
  double dpiScale;
  // In the order of the initialisers: text scale, dark, high contrast, reduced motion.
  Appearance expected;
};

// The resolution at which text has its designed size: with a dpiScale of 1 it yields a text scale
// of 1, so rows about other settings use it to keep that field neutral.
constexpr int k96 = 96 * 1024;

// clang-format off
const Case kCases[] = {
    // No preference anywhere: the panel's own dark look.
    {"NoPreferenceIsDark", nullptr, "Adwaita", false, "default", false, true, true, k96, 1,
     {1, true, false, false}},
    {"GnomesPreferLightIsLight", nullptr, "Adwaita", false, "prefer-light", false, true, true,
     k96, 1, {1, false, false, false}},
    {"GnomesPreferDarkIsDark", nullptr, "Adwaita", false, "prefer-dark", false, true, true, k96,
     1, {1, true, false, false}},
    {"GtksDarkPreferenceWinsOverPreferLight", nullptr, "Adwaita", true, "prefer-light", false,
     true, true, k96, 1, {1, true, false, false}},
    {"TheDarkVariantOfGtkThemeIsDark", "Adwaita:dark", "Adwaita", false, "prefer-light", false,
     true, true, k96, 1, {1, true, false, false}},
    {"ADarkThemeByNameIsDark", nullptr, "Adwaita-dark", false, "default", false, true, true, k96,
     1, {1, true, false, false}},
    {"HighContrastIsLightWithContrast", nullptr, "HighContrast", false, "default", false, true,
     true, k96, 1, {1, false, true, false}},
    {"HighContrastInverseIsDarkWithContrast", nullptr, "HighContrastInverse", false, "default",
     false, true, true, k96, 1, {1, true, true, false}},
    {"GnomesHighContrastIsLightWithContrast", nullptr, "Adwaita", false, "default", true, true,
     true, k96, 1, {1, false, true, false}},
    {"GtksAnimationsOffReduceMotion", nullptr, "Adwaita", false, "default", false, false, true,
     k96, 1, {1, true, false, true}},
    {"GnomesAnimationsOffReduceMotion", nullptr, "Adwaita", false, "default", false, true, false,
     k96, 1, {1, true, false, true}},
    {"LargerTextFromGtksResolutionAndDpiScale", nullptr, "Adwaita", false, "default", false, true,
     true, 144 * 1024, 1.25, {1.875, true, false, false}},
    {"AResolutionBeyondTheBoundsIsTheDesignedSize", nullptr, "Adwaita", false, "default", false,
     true, true, 480 * 1024, 1, {1, true, false, false}},
};
// clang-format on

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

class DesktopAppearanceTest : public testing::TestWithParam<Case> {
 protected:
  // Runs once before the first row. The backend variable has to be set before anything creates a
  // GSettings object, because GLib chooses its default backend once per process and keeps it.
  static void SetUpTestSuite() {
    ASSERT_TRUE(std::getenv("DISPLAY")) << "run under scripts/with-desktop.sh";
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }
};

// Every row writes all the inputs, including those it leaves at their defaults: the GtkSettings
// object, the memory backend and the environment outlive a row, so an input left out would carry
// over from the row before.
TEST_P(DesktopAppearanceTest, ReadAsTheDesktopSaysIt) {
  const Case& c = GetParam();
  if (c.gtkTheme) {
    g_setenv("GTK_THEME", c.gtkTheme, TRUE);
  } else {
    // Clears what an earlier row may have set: "Adwaita:dark" left in place would decide the look
    // of the rows after it.
    g_unsetenv("GTK_THEME");
  }
  GtkSettings* gtk = gtk_settings_get_default();
  ASSERT_TRUE(gtk);
  // The arguments are variadic and unchecked, so each value must have its property's exact C type,
  // hence the gboolean casts, and the list must end in a null.
  g_object_set(gtk, "gtk-theme-name", c.themeName, "gtk-application-prefer-dark-theme",
               gboolean(c.preferDark), "gtk-enable-animations", gboolean(c.gtkAnimations),
               "gtk-xft-dpi", c.xftDpi, nullptr);
  // GLib aborts the process if a schema is not installed, so GNOME's desktop schemas must be
  // present on the machine.
  GSettings* interface = g_settings_new("org.gnome.desktop.interface");
  GSettings* a11y = g_settings_new("org.gnome.desktop.a11y.interface");
  g_settings_set_string(interface, "color-scheme", c.colorScheme);
  g_settings_set_boolean(interface, "enable-animations", c.gnomeAnimations);
  g_settings_set_boolean(a11y, "high-contrast", c.gnomeHighContrast);

  Appearance read = trovik_plugin::desktopAppearance(G_OBJECT(gtk), c.dpiScale);
  EXPECT_DOUBLE_EQ(read.textScale, c.expected.textScale);
  EXPECT_EQ(read.dark, c.expected.dark);
  EXPECT_EQ(read.highContrast, c.expected.highContrast);
  EXPECT_EQ(read.reduceMotion, c.expected.reduceMotion);
  // Only the two GSettings objects are owned here; the default GtkSettings belongs to GTK and must
  // not be released.
  g_object_unref(interface);
  g_object_unref(a11y);
}

INSTANTIATE_TEST_SUITE_P(Cases, DesktopAppearanceTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
