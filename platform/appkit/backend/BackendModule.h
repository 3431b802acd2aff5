// What a desktop backend that is built as a loadable module hands the chooser (Backends.cpp): the
// few functions a host reaches through appkit_backend. The chooser loads the module by the
// backend's name only when a host asks for that backend, so that a process that never shows a
// real desktop never maps its toolkit.
//
// The module holds the backend's own code and links its toolkit; the platform it builds on (the
// main queue, the pasteboard, the windows: the process's singletons) stays the executable's, which
// exports its symbols for the module to bind to.
#pragma once

#include <cstdint>
#include <string>

namespace appkit_backend {

// Changes whenever this record or what its functions mean changes; the chooser refuses a module
// built against another.
inline constexpr std::uint32_t kBackendModuleVersion = 1;

struct BackendModule {
  std::uint32_t version;
  // As appkit_backend::install, ownsClipboard and serveClipboardUntilTaken (Backends.h).
  bool (*install)(std::string& why);
  bool (*ownsClipboard)();
  void (*serveClipboardUntilTaken)();
};

}  // namespace appkit_backend

// The module's one entry point is named after its backend, with '-' as '_':
//   extern "C" const appkit_backend::BackendModule* trovik_backend_<name>();
// and its file is trovik-backend-<name>.so.
