// The GTK 3 on X11 backend ("gtk3-x11"): GTK 3 on the X11 display in DISPLAY, in this process. The
// pasteboard is the display's CLIPBOARD, windows are real windows, the screens, the pointer and the
// modifier keys are the display's, and the main queue runs on the GLib main context in real time.
#pragma once

#include <string>

namespace gtk3_x11_backend {

// Connects to the display (or takes the one GTK already has, inside a GTK program) and puts every
// part of the backend in place. Hosts choose it by name (appkit_backend::install, Backends.h). Main
// thread only. The display is opened once; later calls put the same parts in place again (after a
// test went back to the memory backend) or say the same error. False, with the reason in `why`,
// when there is no display to connect to.
bool install(std::string& why);

// Whether this process owns the CLIPBOARD now. Main thread only.
bool ownsClipboard();

// Keeps the CLIPBOARD's text available after this process is done with everything else: offers it
// to a clipboard manager when one runs, and serves it until another client (such as a manager
// that has copied it) takes the CLIPBOARD. Returns then. Main thread only.
void serveClipboardUntilTaken();

}  // namespace gtk3_x11_backend
