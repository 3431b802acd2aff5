// Choosing the backend for the process, by name. At start the memory backend is in place: the
// simulated desktop (memory/SimulatedDesktop.h) of the tests and of trovik-host. A host on a real
// desktop chooses another once, at start, before any window or pasteboard work.
//
// The remote backend is not chosen for a process: it stands in for one action at a time, for the
// program that asked for it (remote/RemoteBackend.h, ActionScope), over whichever is installed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace appkit_backend {

// The names that install() knows: "memory", and "gtk3-x11" (GTK 3 on the X11 display in DISPLAY).
std::vector<std::string> names();

// Puts the named backend in place, with the main queue on its run loop. Main thread only. False,
// with the reason in `why`, for a name it does not know or a backend that cannot run here (no
// display); the backend in use stays then.
//
// With the chooser of trovik_appkit_backends, "gtk3-x11" is a loadable module
// (trovik-backend-gtk3-x11.so, BackendModule.h), loaded from beside the program on the first call
// that names it. One that is missing or does not load is a false with the loader's reason.
// trovik_appkit_backends_linked links the backend instead.
bool install(std::string_view name, std::string& why);

// Whether this process owns the desktop's clipboard now (only a real desktop's can be owned).
// Main thread only.
bool ownsClipboard();

// Keeps the clipboard's text available after this process is done with everything else: offers it
// to a clipboard manager when one runs, and serves it until another client takes the clipboard.
// Returns at once when this process does not own it. Main thread only.
void serveClipboardUntilTaken();

}  // namespace appkit_backend
