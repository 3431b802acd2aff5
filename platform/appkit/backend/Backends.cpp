/*
 * Maps a backend's name to its installer and forwards the clipboard calls to the GTK backend,
 * whichever backend is installed.
 */
#include "platform/appkit/backend/Backends.h"

#include "platform/appkit/backend/gtk3-x11/Gtk3X11Backend.h"
#include "platform/appkit/backend/memory/SimulatedDesktop.h"

namespace appkit_backend {

std::vector<std::string> names() {
  // Keep in step with the branches of install(), which quotes this list when it refuses a name: an
  // unknown "x" gives: no backend named "x" (known: memory gtk3-x11).
  return {"memory", "gtk3-x11"};
}

bool install(std::string_view name, std::string& why) {
  if (name == "memory") {
    SimulatedDesktop::install();
    return true;
  }
  if (name == "gtk3-x11") return gtk3_x11_backend::install(why);
  why = "no backend named \"" + std::string(name) + "\" (known:";
  for (const std::string& known : names()) why += " " + known;
  why += ")";
  return false;
}

bool ownsClipboard() {
  return gtk3_x11_backend::ownsClipboard();
}

void serveClipboardUntilTaken() {
  gtk3_x11_backend::serveClipboardUntilTaken();
}

}  // namespace appkit_backend
