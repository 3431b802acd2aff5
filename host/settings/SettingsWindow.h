// The settings application's window, apart from the program so that a test can build it in its
// own process and look at its widgets.
#pragma once

#include <gtk/gtk.h>

#include <string>

// The window on `application`: a first line saying what it is for (label "intro"); the switch
// ("Copy Path uses shell-quoted paths", widget name "shell-switch") showing what the settings file
// holds, with the keyboard focus when the window opens, and following every change of the file
// made elsewhere while the window is open; a short example of what each style copies (labels
// named "example-paths", "example-shell", "example-names"), one line of the label for each line
// of the text, so that no path is broken inside; the settings file's full path, selectable (label
// "settings-file"); and a line for the writer's error (named "error"), shown only while there is
// one. The window is as large as what it shows. Texts come from the bundle at `bundlePath`: the
// hosts' table ("Host") and the style names of the extension's own table.
GtkWidget* newSettingsWindow(GtkApplication* application, const std::string& bundlePath);
