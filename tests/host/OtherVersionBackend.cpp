// A gtk3-x11 backend module built against another version of the chooser's record: trovik-host
// must refuse it rather than call into it.
#include "platform/appkit/backend/BackendModule.h"

extern "C" __attribute__((visibility("default"))) const appkit_backend::BackendModule*
trovik_backend_gtk3_x11() {
  static const appkit_backend::BackendModule module{appkit_backend::kBackendModuleVersion + 1,
                                                    nullptr, nullptr, nullptr};
  return &module;
}
