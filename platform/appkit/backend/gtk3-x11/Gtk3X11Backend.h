// The GTK 3 on X11 backend ("gtk3-x11"): GTK 3 on the X11 display in DISPLAY, in this process. The
// pasteboard is the display's CLIPBOARD, windows are real windows, the screens, the pointer and the
// modifier keys are the display's, and the main queue runs on the GLib main context in real time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/appkit/EventModifierFlags.h"
#include "platform/appkit/Geometry.h"
#include "platform/appkit/backend/DesktopState.h"
#include "platform/appkit/backend/WindowServer.h"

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

// --- Another process's results ---
// For a helper that applies on this display the results of a process with no display connection
// of its own (the extension service): what it copied, on the CLIPBOARD, and the panels it
// rendered, as windows. Main thread only, after install().

// Where that process's next panel goes: the pointer, the screen under it (the first screen when
// none is), and the modifier keys held now; global coordinates. With them, the desktop's
// appearance, for that process to draw its panel in.
struct PointerPlace {
  NSPoint pointer;
  ScreenRecord screen;
  NSEventModifierFlags modifiers = 0;
  AppearanceRecord appearance;
};
PointerPlace pointerPlace();

// Puts the text on the CLIPBOARD, this process its owner. False when it cannot be taken.
bool putText(std::shared_ptr<const std::string> text);

// Puts the text on the PRIMARY selection as well (X11's middle-click and Shift+Insert paste), this
// process its owner, under GTK's text targets; until another client selects something. False when
// it cannot be taken.
bool putPrimaryText(std::shared_ptr<const std::string> text);

// Shows panel `id` (again, with new pixels, frame or opacity, when it shows already): PNG pixels
// at `scale` pixels per point, filling `frame` (global coordinates), at opacity `alpha`, above
// ordinary windows, taking neither the focus nor the clicks. False when the bytes are not a PNG
// image; the panel then keeps what it showed.
bool showPanel(std::uint64_t id, const std::string& png, NSRect frame, double scale, double alpha);
// What assistive technology is told of panel `id` when it next shows (its role, name and
// description), kept until then.
void setPanelText(std::uint64_t id, WindowAccessibilityRecord text);
void setPanelAlpha(std::uint64_t id, double alpha);
void closePanel(std::uint64_t id);
void closeAllPanels();

}  // namespace gtk3_x11_backend
