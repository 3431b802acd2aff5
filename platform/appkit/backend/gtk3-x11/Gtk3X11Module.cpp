// The gtk3-x11 backend's entry point, for the chooser: in the loadable module
// (trovik-backend-gtk3-x11.so), and in the programs that link the backend itself.
#include "platform/appkit/backend/BackendModule.h"
#include "platform/appkit/backend/gtk3-x11/Gtk3X11Backend.h"

extern "C" __attribute__((visibility("default"))) const appkit_backend::BackendModule*
trovik_backend_gtk3_x11() {
  static const appkit_backend::BackendModule module{
      appkit_backend::kBackendModuleVersion,
      gtk3_x11_backend::install,
      gtk3_x11_backend::ownsClipboard,
      gtk3_x11_backend::serveClipboardUntilTaken,
  };
  return &module;
}
