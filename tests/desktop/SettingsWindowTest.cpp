// The settings application's window, built in this process on the display in DISPLAY (label
// desktop): it follows the settings file when another program writes it, shows what each style
// copies, gives an error line room only while there is an error, and speaks the bundle's five
// languages.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "host/settings/SettingsWindow.h"
#include "platform/foundation/UserDatabase.h"
#include "tests/support/TestSupport.h"

using namespace testing_support;

namespace {

GtkWidget* findNamed(GtkWidget* widget, const char* name) {
  if (g_strcmp0(gtk_widget_get_name(widget), name) == 0) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkWidget* found = nullptr;
  for (GList* c = children; c && !found; c = c->next) {
    found = findNamed(GTK_WIDGET(c->data), name);
  }
  g_list_free(children);
  return found;
}

// Runs the main loop until `done` or the deadline; whether `done` came.
template <typename Done>
bool loopUntil(Done done) {
  return eventually([&] {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return done();
  });
}

class SettingsWindowTest : public ::testing::Test {
 protected:
  // Once for the test program, from the first test's SetUp (see startedOnce).
  static void startSuite() {
    setenv("NO_AT_BRIDGE", "1", 0);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "run under scripts/with-desktop.sh";
    // One application for the process: GTK starts one up only once.
    application_ = G_APPLICATION(gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE));
    ASSERT_TRUE(g_application_register(application_, nullptr, nullptr));
  }
  void SetUp() override {
    ASSERT_TRUE(testing_support::startedOnce(&startSuite)) << "the suite could not start";
    ASSERT_TRUE(application_);
    posix::UserDatabase::useEntryWithHome(home_.path());
  }
  void TearDown() override {
    if (window_) gtk_widget_destroy(window_);
    posix::UserDatabase::useSystem();
  }
  GtkWidget* open() {
    window_ = newSettingsWindow(GTK_APPLICATION(application_), builtBundlePath());
    gtk_widget_show_all(window_);
    return window_;
  }
  bool switchOn() { return gtk_switch_get_active(GTK_SWITCH(findNamed(window_, "shell-switch"))); }
  // The settings written by another program, as the user's other windows would.
  void setElsewhere(bool shell) {
    ProcessResult r = run({TROVIK_HOST_BINARY, "--user-home", home_.path(), "settings", "set-shell",
                           shell ? "true" : "false"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  std::string settingsFile() { return home_ / "Library/Application Support/Trovik/settings.plist"; }
  TempDir home_;
  static inline GApplication* application_ = nullptr;
  GtkWidget* window_ = nullptr;
};

TEST_F(SettingsWindowTest, FollowsTheFileWhenAnotherProgramChangesIt) {
  setElsewhere(true);
  open();
  EXPECT_TRUE(switchOn());
  for (bool shell : {false, true, false}) {
    setElsewhere(shell);
    EXPECT_TRUE(loopUntil([&] { return switchOn() == shell; })) << shell;
  }
  setElsewhere(true);
  ASSERT_TRUE(loopUntil([&] { return switchOn(); }));
  std::remove(settingsFile().c_str());  // no file: the default, paths
  EXPECT_TRUE(loopUntil([&] { return !switchOn(); }));
}

TEST_F(SettingsWindowTest, ShowsWhatEachStyleCopies) {
  open();
  std::string home = home_.path();
  auto example = [&](const char* name) {
    GtkWidget* label = findNamed(window_, name);
    return label ? std::string(gtk_label_get_text(GTK_LABEL(label))) : std::string("(none)");
  };
  EXPECT_EQ(example("example-paths"), home + "/Documents/Q3 report.pdf\n" + home + "/notes.md");
  EXPECT_EQ(example("example-names"), "Q3 report.pdf\nnotes.md");
  // What a shell reads from the shell example: the two sample paths.
  ProcessResult words = run({"sh", "-c", "printf '%s\\n' " + example("example-shell")});
  EXPECT_EQ(words.out, home + "/Documents/Q3 report.pdf\n" + home + "/notes.md\n");
  EXPECT_NE(example("example-shell").find('\''), std::string::npos);
}

// The first line says what the window is for; the file it writes is named in full and can be
// selected; each example is laid out one line per line of its text (no path broken in it); and
// the window is no taller than what it shows.
TEST_F(SettingsWindowTest, SaysWhatItIsForAndWhereItWritesWithNothingBrokenOrEmpty) {
  // A long home folder: the examples and the path are wider than any default size.
  std::string deep = home_ / std::string(60, 'h');
  makeDirs(deep);
  posix::UserDatabase::useEntryWithHome(deep);
  open();
  ASSERT_TRUE(loopUntil([&] { return gtk_widget_get_mapped(window_); }));
  loopUntil([] { return true; });

  GtkWidget* box = gtk_bin_get_child(GTK_BIN(window_));
  GList* children = gtk_container_get_children(GTK_CONTAINER(box));
  ASSERT_TRUE(children);
  EXPECT_STREQ(gtk_widget_get_name(GTK_WIDGET(children->data)), "intro");
  std::string intro = gtk_label_get_text(GTK_LABEL(children->data));
  g_list_free(children);
  EXPECT_NE(intro.find("Copy Path"), std::string::npos) << intro;
  EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(window_)), findNamed(window_, "shell-switch"));

  GtkWidget* file = findNamed(window_, "settings-file");
  ASSERT_TRUE(file);
  EXPECT_EQ(gtk_label_get_text(GTK_LABEL(file)),
            deep + "/Library/Application Support/Trovik/settings.plist");
  EXPECT_TRUE(gtk_label_get_selectable(GTK_LABEL(file)));

  for (const char* name : {"example-paths", "example-shell", "example-names", "settings-file"}) {
    GtkWidget* label = findNamed(window_, name);
    ASSERT_TRUE(label) << name;
    std::string text = gtk_label_get_text(GTK_LABEL(label));
    int lines = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    EXPECT_EQ(pango_layout_get_line_count(gtk_label_get_layout(GTK_LABEL(label))), lines)
        << name << ": " << text;
    GtkAllocation shown;
    gtk_widget_get_allocation(label, &shown);
    int natural = 0;
    gtk_widget_get_preferred_width(label, nullptr, &natural);  // with its margins
    EXPECT_GE(shown.width + gtk_widget_get_margin_start(label) + gtk_widget_get_margin_end(label),
              natural)
        << name << ": cut short";
  }

  // No empty half: the window's height is its content's, with the border.
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  int needed = 0;
  gtk_widget_get_preferred_height_for_width(box, width, &needed, nullptr);
  EXPECT_LE(height, needed + 8) << "the window is " << height << " high for " << needed;
}

// The primary-selection switch and the chords are stored beside the style (which stays), as
// Python's plistlib reads the file back; a chord GTK cannot read is refused with a message, the
// file keeping the chord it had; an empty one means none.
TEST_F(SettingsWindowTest, StoresThePrimaryOptionAndTheChordsBesideTheStyle) {
  setElsewhere(true);
  open();
  auto stored = [&](const std::string& key) {
    return python(
               "import plistlib,sys\nd=plistlib.load(open(sys.argv[1],'rb'))\n"
               "print(repr(d.get(sys.argv[2])), d.get('defaultCopyIsShell'))",
               "", {settingsFile(), key})
        .out;
  };
  GtkWidget* primary = findNamed(window_, "primary-switch");
  ASSERT_TRUE(primary);
  EXPECT_FALSE(gtk_switch_get_active(GTK_SWITCH(primary)));  // off by default
  gtk_switch_set_active(GTK_SWITCH(primary), TRUE);
  EXPECT_EQ(stored("alsoSetPrimarySelection"), "True True\n");

  GtkWidget* entry = findNamed(window_, "shortcut-toolbarClickShortcut");
  GtkWidget* label = findNamed(window_, "label-toolbarClickShortcut");
  GtkWidget* error = findNamed(window_, "error");
  ASSERT_TRUE(entry && label && error);
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "<Primary><Shift>c");
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "Shift+Ctrl+C");
  struct Case {
    const char* typed;
    std::string stored;  // as Python prints it
    bool refused;
  };
  for (const Case& c : std::vector<Case>{{"<Primary><Alt>k", "'<Primary><Alt>k' True\n", false},
                                         {"<Primary>nonsense", "'<Primary><Alt>k' True\n", true},
                                         {"", "'' True\n", false}}) {
    SCOPED_TRACE(c.typed);
    gtk_entry_set_text(GTK_ENTRY(entry), c.typed);
    gtk_widget_activate(entry);
    EXPECT_EQ(stored("toolbarClickShortcut"), c.stored);
    EXPECT_EQ(gtk_widget_get_visible(error), c.refused);
  }
  EXPECT_EQ(stored("alsoSetPrimarySelection"), "True True\n");
}

TEST_F(SettingsWindowTest, TheErrorLineTakesRoomOnlyWhileThereIsAnError) {
  open();
  GtkWidget* error = findNamed(window_, "error");
  ASSERT_TRUE(error);
  loopUntil([] { return true; });
  EXPECT_FALSE(gtk_widget_get_visible(error));
  int before = 0;
  gtk_window_get_size(GTK_WINDOW(window_), nullptr, &before);
  // The settings folder cannot be made (a file stands where it would go): the write fails.
  makeDirs(home_ / "Library/Application Support");
  writeFile(home_ / "Library/Application Support/Trovik", "in the way");
  gtk_switch_set_active(GTK_SWITCH(findNamed(window_, "shell-switch")), TRUE);
  EXPECT_TRUE(gtk_widget_get_visible(error));
  EXPECT_NE(std::string(gtk_label_get_text(GTK_LABEL(error))), "");
  EXPECT_FALSE(switchOn());  // back to what the file holds
  int with = 0;
  EXPECT_TRUE(loopUntil([&] {
    gtk_window_get_size(GTK_WINDOW(window_), nullptr, &with);
    return with > before;
  })) << before
      << " " << with;
}

TEST_F(SettingsWindowTest, SpeaksTheBundlesLanguages) {
  const std::pair<const char*, const char*> cases[] = {
      {"en_US.UTF-8", "Trovik Settings"},    {"de_DE.UTF-8", "Trovik-Einstellungen"},
      {"fr_FR.UTF-8", "Réglages de Trovik"}, {"es_ES.UTF-8", "Ajustes de Trovik"},
      {"ja_JP.UTF-8", "Trovik の設定"},
  };
  for (const auto& [lang, title] : cases) {
    auto env = languageEnv(lang);
    open();
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window_)), title) << lang;
    gtk_widget_destroy(window_);
    window_ = nullptr;
  }
}

}  // namespace
