#include "host/settings/SettingsWindow.h"

#include <gio/gio.h>

#include <iterator>
#include <memory>
#include <string>

#include "host/plugins/common/HostSettings.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSError.h"
#include "prefs/CopyPreferences.h"
#include "text/CopyStyle.h"

namespace {

struct Window {
  std::shared_ptr<NSBundle> bundle;
  GtkWidget* toggle = nullptr;
  GtkWidget* primary = nullptr;
  GtkWidget* chords[std::size(trovik_settings::kToolbarShortcuts)] = {};
  GtkWidget* chordLabels[std::size(trovik_settings::kToolbarShortcuts)] = {};
  GtkWidget* message = nullptr;
  GFileMonitor* monitor = nullptr;
  bool settingFromFile = false;

  std::string text(const std::string& key, const char* table) const {
    return bundle->localizedStringForKey(key, std::nullopt, std::string(table));
  }
};

// The settings file as the extension's writer finds it (the same user database).
std::string settingsFile() {
  return std::string(CopyPreferences::fileURL().path());
}

// A chord as the desktop writes it for people (Shift+Ctrl+C), or "" for none or no chord.
std::string chordLabel(const std::string& chord) {
  guint key = 0;
  GdkModifierType mods{};
  gtk_accelerator_parse(chord.c_str(), &key, &mods);
  if (key == 0) return "";
  gchar* label = gtk_accelerator_get_label(key, mods);
  std::string text = label;
  g_free(label);
  return text;
}

void showFileState(Window& window) {
  window.settingFromFile = true;
  gtk_switch_set_active(GTK_SWITCH(window.toggle), CopyPreferences::defaultCopyIsShell());
  gtk_switch_set_active(GTK_SWITCH(window.primary),
                        trovik_settings::primarySelection(settingsFile()));
  for (std::size_t i = 0; i < std::size(window.chords); ++i) {
    std::string chord =
        trovik_settings::chordOf(trovik_settings::kToolbarShortcuts[i], settingsFile());
    // What the user is typing stays until it is stored.
    if (!gtk_widget_has_focus(window.chords[i]))
      gtk_entry_set_text(GTK_ENTRY(window.chords[i]), chord.c_str());
    gtk_label_set_text(GTK_LABEL(window.chordLabels[i]), chordLabel(chord).c_str());
  }
  window.settingFromFile = false;
}

// The error line takes no room while there is no error.
void showError(Window& window, const std::string& text) {
  gtk_label_set_text(GTK_LABEL(window.message), text.c_str());
  gtk_widget_set_visible(window.message, !text.empty());
}

gboolean onStateSet(GtkSwitch*, gboolean state, gpointer data) {
  auto& window = *static_cast<Window*>(data);
  if (window.settingFromFile) return FALSE;
  try {
    CopyPreferences::setDefaultCopyIsShell(state);
    showError(window, "");
  } catch (const NSError& error) {
    // The cause in the user's words; the code beside it goes to the log.
    std::string text = settingsWriteFailureText(error, *window.bundle);
    g_printerr("trovik-settings: %s [%s]\n", text.c_str(), settingsWriteFailureCode(error).c_str());
    showError(window, text);
    showFileState(window);
    return TRUE;  // the switch stays as the file says
  } catch (const std::exception& error) {
    showError(window, error.what());
    showFileState(window);
    return TRUE;
  }
  return FALSE;
}

gboolean onPrimarySet(GtkSwitch*, gboolean state, gpointer data) {
  auto& window = *static_cast<Window*>(data);
  if (window.settingFromFile) return FALSE;
  try {
    trovik_settings::writeBool(trovik_settings::kPrimarySelectionKey, state, settingsFile());
    showError(window, "");
  } catch (const std::exception& error) {
    showError(window, error.what());
    showFileState(window);
    return TRUE;
  }
  return FALSE;
}

// A chord typed (Enter, or the focus leaving the entry): stored when GTK reads it as one, or when
// empty (no shortcut); otherwise the entry says why and the file keeps the chord it had.
void storeChord(Window& window, std::size_t which) {
  if (window.settingFromFile) return;
  std::string text = gtk_entry_get_text(GTK_ENTRY(window.chords[which]));
  const auto& shortcut = trovik_settings::kToolbarShortcuts[which];
  if (text == trovik_settings::chordOf(shortcut, settingsFile())) return;
  if (!text.empty() && chordLabel(text).empty()) {
    showError(window, "\"" + text + "\": not a key chord (as GTK writes them: <Primary><Shift>c)");
    return;
  }
  try {
    trovik_settings::writeString(shortcut.key, text, settingsFile());
    showError(window, "");
  } catch (const std::exception& error) {
    showError(window, error.what());
  }
  showFileState(window);
}

// Another program (or another window) wrote, replaced or removed the file: show what it holds now.
void onFileChanged(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer data) {
  // The window's own writes are reported here as well; the switch then already shows that value.
  showFileState(*static_cast<Window*>(data));
}

// Assistive technology reads `widget` by the label's words, and the label as what names it.
void labelWith(GtkWidget* widget, GtkWidget* label) {
  AtkObject* accessible = gtk_widget_get_accessible(widget);
  AtkObject* labelling = gtk_widget_get_accessible(label);
  atk_object_set_name(accessible, gtk_label_get_text(GTK_LABEL(label)));
  atk_object_add_relationship(accessible, ATK_RELATION_LABELLED_BY, labelling);
  atk_object_add_relationship(labelling, ATK_RELATION_LABEL_FOR, accessible);
}

// The label's text with a mnemonic on its first letter or digit (Alt and that key reach the
// widget it names); the text as it is where it has none.
std::string withMnemonic(const std::string& text) {
  std::string marked;
  bool placed = false;
  for (const char* p = text.c_str(); *p;) {
    gunichar c = g_utf8_get_char(p);
    const char* next = g_utf8_next_char(p);
    if (c == '_') {
      marked += "__";  // a plain underscore
    } else {
      if (!placed && g_unichar_isalnum(c)) {
        marked += '_';
        placed = true;
      }
      marked.append(p, next);
    }
    p = next;
  }
  return marked;
}

// Escape closes the window, as it does a dialog.
gboolean onKey(GtkWidget* top, GdkEventKey* event, gpointer) {
  if (event->keyval != GDK_KEY_Escape) return FALSE;
  gtk_window_close(GTK_WINDOW(top));
  return TRUE;
}

// Called when the top widget's object data is cleared. The monitor is cancelled before the delete
// because its handler uses this struct.
void destroy(gpointer data) {
  auto* window = static_cast<Window*>(data);
  if (window->monitor) {
    g_file_monitor_cancel(window->monitor);
    g_object_unref(window->monitor);
  }
  delete window;
}

// A label in a fixed-width face, selectable, on one line per line of its text: a path is never
// broken in the middle, and the window is as wide as its longest line.
GtkWidget* monospaceLabel(const std::string& text) {
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_selectable(GTK_LABEL(label), TRUE);
  gtk_label_set_line_wrap(GTK_LABEL(label), FALSE);
  PangoAttrList* mono = pango_attr_list_new();
  pango_attr_list_insert(mono, pango_attr_family_new("Monospace"));
  gtk_label_set_attributes(GTK_LABEL(label), mono);
  pango_attr_list_unref(mono);
  return label;
}

// A caption in the theme's dimmed style, above what it names.
GtkWidget* captionLabel(const std::string& text) {
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(label), "dim-label");
  return label;
}

// One example: the style's name (its submenu title) above what it copies for two sample items,
// in a label named "example-" and the style's name.
void addExample(Window& window, GtkBox* box, const CopyStyle::Row& style) {
  // The user's own home, as the settings file's path takes it.
  std::string home(CopyPreferences::realHomeDirectory().path());
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  PathList samples{home + "/Documents/Q3 report.pdf", home + "/notes.md"};
  GtkWidget* example = monospaceLabel(style.format(samples));
  gtk_widget_set_name(example, (std::string("example-") + style.name).c_str());
  gtk_widget_set_margin_start(example, 12);
  GtkWidget* caption = captionLabel(window.text(style.menuKey, "Localizable"));
  labelWith(example, caption);
  GtkWidget* pair = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_box_pack_start(GTK_BOX(pair), caption, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(pair), example, FALSE, FALSE, 0);
  gtk_box_pack_start(box, pair, FALSE, FALSE, 0);
}

}  // namespace

GtkWidget* newSettingsWindow(GtkApplication* application, const std::string& bundlePath) {
  auto* window = new Window;
  window->bundle = NSBundle::bundleWithPath(bundlePath);
  GtkWidget* top = gtk_application_window_new(application);
  g_object_set_data_full(G_OBJECT(top), "trovik-settings", window, destroy);
  gtk_window_set_title(GTK_WINDOW(top), window->text("settings.title", "Host").c_str());

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_container_set_border_width(GTK_CONTAINER(box), 18);
  // First what the window is for, then the one choice.
  GtkWidget* intro = gtk_label_new(window->text("settings.intro", "Host").c_str());
  gtk_widget_set_name(intro, "intro");
  gtk_label_set_xalign(GTK_LABEL(intro), 0);
  gtk_label_set_line_wrap(GTK_LABEL(intro), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(intro), 60);
  gtk_box_pack_start(GTK_BOX(box), intro, FALSE, FALSE, 0);
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  GtkWidget* label = gtk_label_new_with_mnemonic(
      withMnemonic(window->text("settings.shellSwitch", "Host")).c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  window->toggle = gtk_switch_new();
  gtk_widget_set_name(window->toggle, "shell-switch");
  gtk_label_set_mnemonic_widget(GTK_LABEL(label), window->toggle);
  labelWith(window->toggle, label);
  gtk_widget_set_valign(window->toggle, GTK_ALIGN_CENTER);
  gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
  gtk_box_pack_end(GTK_BOX(row), window->toggle, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);

  // The primary selection (X11's middle-click paste) beside the CLIPBOARD.
  GtkWidget* primaryRow = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  GtkWidget* primaryLabel =
      gtk_label_new(window->text("settings.primarySelection", "Host").c_str());
  gtk_label_set_xalign(GTK_LABEL(primaryLabel), 0);
  gtk_label_set_line_wrap(GTK_LABEL(primaryLabel), TRUE);
  window->primary = gtk_switch_new();
  gtk_widget_set_name(window->primary, "primary-switch");
  gtk_widget_set_valign(window->primary, GTK_ALIGN_CENTER);
  gtk_box_pack_start(GTK_BOX(primaryRow), primaryLabel, TRUE, TRUE, 0);
  gtk_box_pack_end(GTK_BOX(primaryRow), window->primary, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), primaryRow, FALSE, FALSE, 0);

  // The chords that stand for the toolbar item's click in the file managers' windows.
  GtkWidget* chordsHeading = gtk_label_new(nullptr);
  char* chordsMarkup =
      g_markup_printf_escaped("<b>%s</b>", window->text("settings.shortcuts", "Host").c_str());
  gtk_label_set_markup(GTK_LABEL(chordsHeading), chordsMarkup);
  g_free(chordsMarkup);
  gtk_label_set_xalign(GTK_LABEL(chordsHeading), 0);
  gtk_label_set_line_wrap(GTK_LABEL(chordsHeading), TRUE);
  gtk_box_pack_start(GTK_BOX(box), chordsHeading, FALSE, FALSE, 0);
  GtkWidget* grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
  for (std::size_t i = 0; i < std::size(window->chords); ++i) {
    const auto& shortcut = trovik_settings::kToolbarShortcuts[i];
    GtkWidget* caption = gtk_label_new(window->text(shortcut.captionKey, "Host").c_str());
    gtk_label_set_xalign(GTK_LABEL(caption), 0);
    window->chords[i] = gtk_entry_new();
    gtk_widget_set_name(window->chords[i], (std::string("shortcut-") + shortcut.key).c_str());
    gtk_entry_set_width_chars(GTK_ENTRY(window->chords[i]), 24);
    window->chordLabels[i] = gtk_label_new("");
    gtk_widget_set_name(window->chordLabels[i], (std::string("label-") + shortcut.key).c_str());
    gtk_label_set_xalign(GTK_LABEL(window->chordLabels[i]), 0);
    gtk_grid_attach(GTK_GRID(grid), caption, 0, int(i), 1, 1);
    gtk_grid_attach(GTK_GRID(grid), window->chords[i], 1, int(i), 1, 1);
    gtk_grid_attach(GTK_GRID(grid), window->chordLabels[i], 2, int(i), 1, 1);
    g_object_set_data(G_OBJECT(window->chords[i]), "trovik-which", GUINT_TO_POINTER(i));
    g_signal_connect(window->chords[i], "activate", G_CALLBACK(+[](GtkEntry* entry, gpointer data) {
                       storeChord(
                           *static_cast<Window*>(data),
                           GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(entry), "trovik-which")));
                     }),
                     window);
    g_signal_connect(window->chords[i], "focus-out-event",
                     G_CALLBACK(+[](GtkWidget* entry, GdkEvent*, gpointer data) -> gboolean {
                       storeChord(
                           *static_cast<Window*>(data),
                           GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(entry), "trovik-which")));
                       return FALSE;
                     }),
                     window);
  }
  gtk_box_pack_start(GTK_BOX(box), grid, FALSE, FALSE, 0);

  // The examples, each under its style's name, so that the text takes the window's whole width.
  GtkWidget* heading = gtk_label_new(nullptr);
  char* markup =
      g_markup_printf_escaped("<b>%s</b>", window->text("settings.examples", "Host").c_str());
  gtk_label_set_markup(GTK_LABEL(heading), markup);
  g_free(markup);
  gtk_label_set_xalign(GTK_LABEL(heading), 0);
  gtk_box_pack_start(GTK_BOX(box), heading, FALSE, FALSE, 0);
  GtkWidget* examples = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  for (const CopyStyle::Row& style : CopyStyle::rows()) {
    addExample(*window, GTK_BOX(examples), style);
  }
  gtk_box_pack_start(GTK_BOX(box), examples, FALSE, FALSE, 0);

  // The file this window writes, in full, for the user to find or copy.
  GtkWidget* fileBox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  GtkWidget* fileCaption = captionLabel(window->text("settings.file", "Host"));
  gtk_box_pack_start(GTK_BOX(fileBox), fileCaption, FALSE, FALSE, 0);
  GtkWidget* path = monospaceLabel(std::string(CopyPreferences::fileURL().path()));
  gtk_widget_set_name(path, "settings-file");
  labelWith(path, fileCaption);
  gtk_widget_set_margin_start(path, 12);
  gtk_box_pack_start(GTK_BOX(fileBox), path, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), fileBox, FALSE, FALSE, 0);

  window->message = gtk_label_new("");
  gtk_widget_set_name(window->message, "error");
  gtk_label_set_xalign(GTK_LABEL(window->message), 0);
  gtk_label_set_line_wrap(GTK_LABEL(window->message), TRUE);
  gtk_label_set_selectable(GTK_LABEL(window->message), TRUE);
  gtk_widget_set_no_show_all(window->message, TRUE);  // shown with an error only
  gtk_box_pack_start(GTK_BOX(box), window->message, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(top), box);

  // The one control has the keyboard focus from the start: Space turns it, as does its label's
  // mnemonic; Tab goes on to the examples and the file's path (selectable, in reading order);
  // Escape closes the window.
  gtk_window_set_focus(GTK_WINDOW(top), window->toggle);
  g_signal_connect(top, "key-press-event", G_CALLBACK(onKey), nullptr);
  showFileState(*window);
  g_signal_connect(window->toggle, "state-set", G_CALLBACK(onStateSet), window);
  g_signal_connect(window->primary, "state-set", G_CALLBACK(onPrimarySet), window);
  // The file is replaced as a whole when written (a rename into place), so its folder is what
  // GIO watches; every event means: read it again.
  GFile* file = g_file_new_for_path(std::string(CopyPreferences::fileURL().path()).c_str());
  window->monitor = g_file_monitor_file(file, G_FILE_MONITOR_NONE, nullptr, nullptr);
  g_object_unref(file);
  if (window->monitor) {
    g_file_monitor_set_rate_limit(window->monitor, 100);
    g_signal_connect(window->monitor, "changed", G_CALLBACK(onFileChanged), window);
  }
  return top;
}
