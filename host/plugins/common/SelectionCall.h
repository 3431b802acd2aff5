// The plugins' side of a selection on its way to the service: paths are bytes, a few of them travel
// in the message as "aay", more of them in a sealed memfd of NUL-terminated paths passed as "h".
#pragma once

#include <gio/gio.h>

#include <string>
#include <vector>

namespace trovik_plugin {

// Up to this many paths travel in the message itself.
inline constexpr std::size_t kInlinePaths = 1000;

// The method and arguments of a call that carries a selection: a menu request (GetMenu, or
// GetMenuFromFd with `fds` holding the memfd) or an action of a deferred menu
// (ActivateWithSelection, or ActivateWithSelectionFromFd). Owns its references.
struct MenuCall {
  const char* method = nullptr;
  GVariant* parameters = nullptr;  // a full reference
  GUnixFDList* fds = nullptr;
  MenuCall() = default;
  MenuCall(const MenuCall&) = delete;
  MenuCall& operator=(const MenuCall&) = delete;
  ~MenuCall();
};

// Builds the request for a menu of `kind` over `paths` and the targeted folder `target` ("" for
// none); `context` is an a{sv} (floating references are taken). False, with `error` set, for a
// path the interface cannot carry (empty, relative, or with a NUL inside) or a memfd that cannot
// be made.
bool buildMenuCall(guint32 kind, const std::vector<std::string>& paths, const std::string& target,
                   GVariant* context, MenuCall& call, GError** error);

// Builds an action of a deferred menu's item with its selection; as buildMenuCall otherwise.
bool buildActivationCall(guint64 menuId, guint32 itemId, const std::vector<std::string>& paths,
                         GVariant* context, MenuCall& call, GError** error);

}  // namespace trovik_plugin
