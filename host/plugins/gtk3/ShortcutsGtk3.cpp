/*
 * Puts keyboard chords on GTK 3 windows that act like a click on the toolbar item. Each window
 * carries its own state as GObject data on its toplevel, so that state goes when the window does.
 * Setup runs from watchApplicationWindows through startWatching and watchWindow to connectChords;
 * a key press then runs onChord, which asks the window's stored function what is shown and passes
 * it to clickToolbar. The kept selection and folder are a second, independent record, filled by
 * the keep functions and read back through keptSelection.
 */
#include "host/plugins/gtk3/ShortcutsGtk3.h"

#include <memory>
#include <string>
#include <vector>

#include "host/plugins/common/HostSettings.h"
#include "host/plugins/common/PluginProcess.h"
#include "host/plugins/gtk3/Gtk3Context.h"
#include "host/plugins/gtk3/ResultsGtk3.h"

namespace trovik_gtk3 {

namespace {

constexpr const char* kShortcutsData = "trovik-shortcuts";
constexpr const char* kKeptData = "trovik-kept-selection";

// A window's chords: its accelerator group, the chords it was made with, what the window shows.
struct WindowShortcuts {
  // A reference of this record's own, beside the one the window takes when the group is added, so
  // both sides let go separately.
  GtkAccelGroup* group = nullptr;
  // Compared with the settings' chords to tell whether the group must be made again.
  std::vector<std::string> chords;
  CurrentSelection current;
  ~WindowShortcuts() {
    if (group) g_object_unref(group);
  }
};

// One entry per toolbar shortcut, in table order, unusable ones included: onChord uses the
// position to find the modifiers in the same table.
std::vector<std::string> chordsNow() {
  std::vector<std::string> chords;
  for (const auto& shortcut : trovik_settings::kToolbarShortcuts)
    chords.push_back(trovik_settings::chordOf(shortcut));
  return chords;
}

// `which` is the chord's index packed in the pointer, not an address. Returning TRUE tells GTK the
// key press is used up; FALSE leaves it to others.
gboolean onChord(GtkAccelGroup*, GObject* window, guint, GdkModifierType, gpointer which) {
  return trovik_plugin::guarded("the shortcut could not copy", [window, which]() -> gboolean {
    auto* shortcuts = static_cast<WindowShortcuts*>(g_object_get_data(window, kShortcutsData));
    if (!shortcuts) return FALSE;
    GtkWidget* widget = GTK_WIDGET(window);
    noteWindow(widget);  // the results of this copy show in this window
    trovik_plugin::Context context = trovik_plugin::gtk3Context(widget);
    // The click the chord stands for, not the keys that make the chord.
    context.modifiers = trovik_settings::kToolbarShortcuts[GPOINTER_TO_UINT(which)].modifiers;
    // Comes after noteWindow, because it describes the noted window.
    prepareAction(context);
    trovik_plugin::clickToolbar(shortcuts->current(widget), context);
    return TRUE;
  });
}

// Replaces the whole group instead of editing it, so chords dropped from the settings stop working
// too. On the first call there is no group to remove.
void connectChords(GtkWindow* window, WindowShortcuts& shortcuts) {
  if (shortcuts.group) {
    gtk_window_remove_accel_group(window, shortcuts.group);
    g_object_unref(shortcuts.group);
  }
  shortcuts.group = gtk_accel_group_new();
  // A skipped chord doesn't shift the rest: if the second of three can't be read, the third is
  // still connected with index 2.
  for (guint i = 0; i < shortcuts.chords.size(); ++i) {
    guint key = 0;
    GdkModifierType mods{};
    gtk_accelerator_parse(shortcuts.chords[i].c_str(), &key, &mods);
    if (key == 0) continue;  // none, or not a chord GTK reads
    gtk_accel_group_connect(shortcuts.group, key, mods, GtkAccelFlags(0),
                            g_cclosure_new(G_CALLBACK(onChord), GUINT_TO_POINTER(i), nullptr));
  }
  gtk_window_add_accel_group(window, shortcuts.group);
}

// For a widget not yet placed in a window GTK returns the topmost parent, which need not be a
// window, hence the type check.
GtkWidget* toplevelOf(GtkWidget* widget) {
  GtkWidget* top = widget ? gtk_widget_get_toplevel(widget) : nullptr;
  return top && GTK_IS_WINDOW(top) ? top : nullptr;
}

}  // namespace

// Cheap to call again: with the same chords it returns before touching the window. The `current`
// of the first call stays; later calls change only the chords.
void watchWindow(GtkWidget* widget, const CurrentSelection& current) {
  GtkWidget* window = toplevelOf(widget);
  if (!window) return;
  auto* shortcuts =
      static_cast<WindowShortcuts*>(g_object_get_data(G_OBJECT(window), kShortcutsData));
  std::vector<std::string> chords = chordsNow();
  if (shortcuts && shortcuts->chords == chords) return;
  if (!shortcuts) {
    shortcuts = new WindowShortcuts;
    shortcuts->current = current;
    g_object_set_data_full(G_OBJECT(window), kShortcutsData, shortcuts,
                           [](gpointer data) { delete static_cast<WindowShortcuts*>(data); });
  }
  // Stored before connecting, since connectChords reads them from the record.
  shortcuts->chords = std::move(chords);
  connectChords(GTK_WINDOW(window), *shortcuts);
}

namespace {

// Handed as a bare pointer to the timer, the signal and the settings monitor, so it must outlive
// all three.
struct ApplicationWatch {
  bool (*isFileWindow)(GtkWindow*);
  CurrentSelection current;
  GFileMonitor* monitor = nullptr;
  int tries = 0;
};

void rewatchAll(ApplicationWatch& watch) {
  GApplication* app = g_application_get_default();
  if (!app || !GTK_IS_APPLICATION(app)) return;
  for (GList* l = gtk_application_get_windows(GTK_APPLICATION(app)); l; l = l->next)
    if (watch.isFileWindow(GTK_WINDOW(l->data))) watchWindow(GTK_WIDGET(l->data), watch.current);
}

// Runs once directly and then from a 100 ms timer while it returns G_SOURCE_CONTINUE. The 50th
// attempt without an application gives up, so it waits about 4.9 seconds (49 timer rounds) at the
// least. Once an application is found it returns G_SOURCE_REMOVE, so the signal is connected a
// single time.
gboolean startWatching(gpointer data) {
  auto& watch = *static_cast<ApplicationWatch*>(data);
  return trovik_plugin::guarded("the shortcuts could not start", [&watch]() -> gboolean {
    GApplication* app = g_application_get_default();
    if (!app || !GTK_IS_APPLICATION(app))
      return ++watch.tries < 50 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
    g_signal_connect(app, "window-added",
                     G_CALLBACK(+[](GtkApplication*, GtkWindow* window, gpointer data) {
                       trovik_plugin::guardedVoid("no shortcuts", [window, data] {
                         auto& watch = *static_cast<ApplicationWatch*>(data);
                         if (watch.isFileWindow(window))
                           watchWindow(GTK_WIDGET(window), watch.current);
                       });
                     }),
                     &watch);
    // The signal reports just the windows added from now on; those already open are reached here.
    rewatchAll(watch);
    watch.monitor = trovik_plugin::watchSettingsFile(
        [](gpointer data) { rewatchAll(*static_cast<ApplicationWatch*>(data)); }, &watch);
    return G_SOURCE_REMOVE;
  });
}

}  // namespace

void watchApplicationWindows(bool (*isFileWindow)(GtkWindow*), CurrentSelection current) {
  // For the life of the process, as the plugin is.
  auto* watch = new ApplicationWatch{isFileWindow, std::move(current)};
  if (startWatching(watch) == G_SOURCE_CONTINUE) g_timeout_add(100, startWatching, watch);
}

// Tells that the window has a record, which is so even when none of its chords could be read.
bool watched(GtkWindow* window) {
  return g_object_get_data(G_OBJECT(window), kShortcutsData) != nullptr;
}

namespace {

// With `make` false it only looks, so reading leaves no empty record behind. Null when the widget
// has no toplevel window.
trovik_plugin::WindowSelection* keptIn(GtkWidget* widget, bool make) {
  GtkWidget* window = toplevelOf(widget);
  if (!window) return nullptr;
  auto* kept =
      static_cast<trovik_plugin::WindowSelection*>(g_object_get_data(G_OBJECT(window), kKeptData));
  if (!kept && make) {
    kept = new trovik_plugin::WindowSelection;
    g_object_set_data_full(G_OBJECT(window), kKeptData, kept, [](gpointer data) {
      delete static_cast<trovik_plugin::WindowSelection*>(data);
    });
  }
  return kept;
}

}  // namespace

void keepSelection(GtkWidget* window,
                   std::shared_ptr<const trovik_plugin::DeferredSelection> files) {
  if (trovik_plugin::WindowSelection* kept = keptIn(window, true)) {
    // The old one's references go off this thread (a large selection costs milliseconds).
    trovik_plugin::releaseElsewhere(std::move(kept->selection));
    kept->selection = std::move(files);
  }
}

void keepFolder(GtkWidget* window, std::string folder) {
  if (trovik_plugin::WindowSelection* kept = keptIn(window, true)) kept->folder = std::move(folder);
}

// A copy, so the caller's value stays as it was when the window's record changes; empty when
// nothing was kept.
trovik_plugin::WindowSelection keptSelection(GtkWidget* window) {
  trovik_plugin::WindowSelection* kept = keptIn(window, false);
  return kept ? *kept : trovik_plugin::WindowSelection{};
}

}  // namespace trovik_gtk3
