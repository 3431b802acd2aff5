/*
 * Puts keyboard chords on GTK 4 windows that act like a click on the toolbar item.
 * watchApplicationWindows finds the windows by type name, and watchWindow gives each a shortcut
 * controller that leads to onChord. What a chord acts on is the selection and folder last stored
 * by keepSelection and keepFolder. Both records hang on the window as GObject data and are deleted
 * with it.
 */
#include "host/plugins/gtk4/ShortcutsGtk4.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/plugins/common/HostSettings.h"
#include "host/plugins/common/PluginProcess.h"
#include "host/plugins/gtk4/Gtk4Context.h"
#include "host/plugins/gtk4/ResultsGtk4.h"

namespace trovik_gtk4 {

namespace {

// Two keys, because a window's selection may be kept before it has chords, or the other way round.
constexpr const char* kShortcutsData = "trovik-shortcuts";
constexpr const char* kShownData = "trovik-shown";

// A window's chords: its controller (owned by the window) and the chords it was made with.
struct WindowShortcuts {
  // Not a reference of its own: valid as long as the controller is on the window.
  GtkEventController* controller = nullptr;
  std::vector<std::string> chords;
};

// Makes an empty record on first use, so a chord pressed before anything was kept acts on an empty
// selection. The reference holds for the window's life; `window` must not be null.
trovik_plugin::WindowSelection& shownIn(GtkWindow* window) {
  auto* shown =
      static_cast<trovik_plugin::WindowSelection*>(g_object_get_data(G_OBJECT(window), kShownData));
  if (!shown) {
    shown = new trovik_plugin::WindowSelection;
    g_object_set_data_full(G_OBJECT(window), kShownData, shown, [](gpointer data) {
      delete static_cast<trovik_plugin::WindowSelection*>(data);
    });
  }
  return *shown;
}

// `which` is the chord's index packed in the pointer. TRUE ends the handling of the key press
// here, so the focused widget doesn't get it.
gboolean onChord(GtkWidget* widget, GVariant*, gpointer which) {
  return trovik_plugin::guarded("the shortcut could not copy", [widget, which]() -> gboolean {
    GtkWindow* window = GTK_WINDOW(widget);
    trovik_plugin::Context context = trovik_plugin::gtk4Context(window);
    // The click the chord stands for, not the keys that make the chord.
    context.modifiers = trovik_settings::kToolbarShortcuts[GPOINTER_TO_UINT(which)].modifiers;
    prepareAction(context, window);  // Wayland: the results come back to this window
    trovik_plugin::clickToolbar(shownIn(window), context);
    return TRUE;
  });
}

// Keeps the order and length of the shortcut table, as onChord looks up the modifiers by the same
// index.
std::vector<std::string> chordsNow() {
  std::vector<std::string> chords;
  for (const auto& shortcut : trovik_settings::kToolbarShortcuts)
    chords.push_back(trovik_settings::chordOf(shortcut));
  return chords;
}

// Does nothing while the chords are unchanged, so it may run for every window on each settings
// change. Otherwise the old controller goes and a new one is built, which also drops chords no
// longer set.
void watchWindow(GtkWindow* window) {
  auto* shortcuts =
      static_cast<WindowShortcuts*>(g_object_get_data(G_OBJECT(window), kShortcutsData));
  std::vector<std::string> chords = chordsNow();
  if (shortcuts && shortcuts->chords == chords) return;
  if (!shortcuts) {
    shortcuts = new WindowShortcuts;
    g_object_set_data_full(G_OBJECT(window), kShortcutsData, shortcuts,
                           [](gpointer data) { delete static_cast<WindowShortcuts*>(data); });
  }
  // Removing it gives up the window's reference, so the stored pointer isn't used again until the
  // new controller replaces it.
  if (shortcuts->controller)
    gtk_widget_remove_controller(GTK_WIDGET(window), shortcuts->controller);
  shortcuts->chords = std::move(chords);
  GtkEventController* controller = gtk_shortcut_controller_new();
  // Before the focused widget: the chords are Trovik's wherever the focus is in the window.
  gtk_event_controller_set_propagation_phase(controller, GTK_PHASE_CAPTURE);
  for (guint i = 0; i < shortcuts->chords.size(); ++i) {
    if (shortcuts->chords[i].empty()) continue;
    guint key = 0;
    GdkModifierType mods{};
    if (!gtk_accelerator_parse(shortcuts->chords[i].c_str(), &key, &mods) || key == 0) continue;
    // The controller takes over the shortcut, and the shortcut its trigger and action, so nothing
    // is released here.
    gtk_shortcut_controller_add_shortcut(
        GTK_SHORTCUT_CONTROLLER(controller),
        gtk_shortcut_new(gtk_keyval_trigger_new(key, mods),
                         gtk_callback_action_new(onChord, GUINT_TO_POINTER(i), nullptr)));
  }
  gtk_widget_add_controller(GTK_WIDGET(window), controller);  // the window owns it
  shortcuts->controller = controller;
}

struct ApplicationWatch {
  std::string windowType;
  GFileMonitor* monitor = nullptr;
  int tries = 0;
};

// Compares the text of the window's exact type name: a window of a derived type doesn't match.
bool isFileWindow(const ApplicationWatch& watch, GtkWindow* window) {
  return watch.windowType == G_OBJECT_TYPE_NAME(window);
}

void rewatchAll(ApplicationWatch& watch) {
  GApplication* app = g_application_get_default();
  if (!app || !GTK_IS_APPLICATION(app)) return;
  for (GList* l = gtk_application_get_windows(GTK_APPLICATION(app)); l; l = l->next)
    if (isFileWindow(watch, GTK_WINDOW(l->data))) watchWindow(GTK_WINDOW(l->data));
}

// Called once directly, then every 100 ms until an application exists or the 50th attempt fails,
// some 4.9 seconds later at the earliest. Success also ends the timer, which keeps the signal from
// being connected twice.
gboolean startWatching(gpointer data) {
  auto& watch = *static_cast<ApplicationWatch*>(data);
  return trovik_plugin::guarded("the shortcuts could not start", [&watch]() -> gboolean {
    GApplication* app = g_application_get_default();
    if (!app || !GTK_IS_APPLICATION(app))
      return ++watch.tries < 50 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
    g_signal_connect(app, "window-added",
                     G_CALLBACK(+[](GtkApplication*, GtkWindow* window, gpointer data) {
                       trovik_plugin::guardedVoid("no shortcuts", [window, data] {
                         if (isFileWindow(*static_cast<ApplicationWatch*>(data), window))
                           watchWindow(window);
                       });
                     }),
                     &watch);
    // Covers the windows opened before the signal was connected. One met both ways isn't set up
    // twice, as its chords already match.
    rewatchAll(watch);
    watch.monitor = trovik_plugin::watchSettingsFile(
        [](gpointer data) { rewatchAll(*static_cast<ApplicationWatch*>(data)); }, &watch);
    return G_SOURCE_REMOVE;
  });
}

}  // namespace

// The name is copied into the watch, so the caller's string need not last.
void watchApplicationWindows(const char* windowType) {
  // For the life of the process, as the plugin is.
  auto* watch = new ApplicationWatch{windowType};
  if (startWatching(watch) == G_SOURCE_CONTINUE) g_timeout_add(100, startWatching, watch);
}

// Without a window there is nowhere to keep the files, and the call does nothing;
// activeApplicationWindow, for one, can give null.
void keepSelection(GtkWindow* window,
                   std::shared_ptr<const trovik_plugin::DeferredSelection> files) {
  if (!window) return;
  trovik_plugin::WindowSelection& shown = shownIn(window);
  // The old one's references go off this thread (a large selection costs milliseconds).
  trovik_plugin::releaseElsewhere(std::move(shown.selection));
  shown.selection = std::move(files);
}

// Leaves the kept selection as it is: the two are updated independently.
void keepFolder(GtkWindow* window, std::string folder) {
  if (window) shownIn(window).folder = std::move(folder);
}

}  // namespace trovik_gtk4
