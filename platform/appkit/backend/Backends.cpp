#include "platform/appkit/backend/Backends.h"

#include <dlfcn.h>

#include "platform/appkit/backend/BackendModule.h"
#include "platform/appkit/backend/memory/SimulatedDesktop.h"
#include "platform/foundation/NSBundle.h"

#ifdef TROVIK_BACKEND_GTK3_X11_LINKED
// A program that always runs on the desktop links the backend and enters it directly.
extern "C" const appkit_backend::BackendModule* trovik_backend_gtk3_x11();
#endif

namespace appkit_backend {

namespace {

// The gtk3-x11 backend, once install() has reached it (whether or not it could connect): it
// answers for the desktop's clipboard from then on, even after the memory backend is back.
const BackendModule* desktop = nullptr;

#ifndef TROVIK_BACKEND_GTK3_X11_LINKED
// Loads trovik-backend-<name>.so once, from beside the program (the hosts that load it, such as
// trovik-host, run from the build tree, beside their modules). Null, with dlerror's text in `why`,
// when it is missing, cannot be loaded or is not such a module.
const BackendModule* loadModule(std::string_view name, std::string& why) {
  static const BackendModule* loaded = nullptr;
  if (loaded) return loaded;
  const std::string file = "trovik-backend-" + std::string(name) + ".so";
  const std::string path = NSBundle::executableFolder() + "/" + file;
  // Every symbol is bound now, so that a module that does not fit this program fails here, with
  // the reason, rather than at its first call.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    why = "cannot load the " + std::string(name) + " backend: " + ::dlerror();
    return nullptr;
  }
  std::string entryName = "trovik_backend_" + std::string(name);
  for (char& c : entryName) {
    if (c == '-') c = '_';
  }
  using Entry = const BackendModule* (*)();
  auto entry = reinterpret_cast<Entry>(::dlsym(handle, entryName.c_str()));
  if (!entry) {
    why = "cannot load the " + std::string(name) + " backend: " + ::dlerror();
    ::dlclose(handle);
    return nullptr;
  }
  const BackendModule* module = entry();
  if (!module || module->version != kBackendModuleVersion) {
    why = "cannot load the " + std::string(name) + " backend: " + path +
          " was built for another version of this program";
    ::dlclose(handle);
    return nullptr;
  }
  loaded = module;
  return loaded;
}
#endif

}  // namespace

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
  if (name == "gtk3-x11") {
#ifdef TROVIK_BACKEND_GTK3_X11_LINKED
    const BackendModule* module = trovik_backend_gtk3_x11();
#else
    const BackendModule* module = loadModule(name, why);
    if (!module) return false;
#endif
    desktop = module;
    return module->install(why);
  }
  why = "no backend named \"" + std::string(name) + "\" (known:";
  for (const std::string& known : names()) why += " " + known;
  why += ")";
  return false;
}

bool ownsClipboard() {
  return desktop && desktop->ownsClipboard();
}

void serveClipboardUntilTaken() {
  if (desktop) desktop->serveClipboardUntilTaken();
}

}  // namespace appkit_backend
