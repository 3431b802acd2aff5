// The service's calls as the interface's XML types them, read into plain requests with the
// generated helpers and the context's codec. Reading checks types and the context's bounds; what
// needs the caller's menus or the worker (the paths themselves) is checked later.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <memory>
#include <string>

#include "host/protocol/Context.h"
#include "platform/foundation/NSURL.h"

// A call's selection: in the message ("aay"), in a sealed memfd, or none (a deferred menu).
struct ReceivedPaths {
  std::shared_ptr<GVariant> list;  // "aay"
  std::shared_ptr<int> fd;         // the memfd, its descriptor owned
  std::size_t fdSize = 0;
  std::uint32_t count = 0;
  gint32 handle = -1;  // the memfd's place among the message's descriptors

  // Takes the memfd from the invocation's message and checks its seals and size. Throws
  // RequestError.
  void receive(GDBusMethodInvocation* invocation);
  // The URLs (worker side). Throws RequestError.
  NSURLArray read() const;
};

struct MenuRequest {
  std::uint32_t kind = 0;
  bool deferred = false;  // GetDeferredMenu: the selection comes with the action
  bool fromFd = false;
  ReceivedPaths paths;
  std::string target;
  trovik_protocol::RequestContext context;
};

struct ActionRequest {
  std::uint64_t menuId = 0;
  std::uint32_t itemId = 0;
  bool withSelection = false;  // ActivateWithSelection(FromFd)
  bool fromFd = false;
  ReceivedPaths paths;
  trovik_protocol::RequestContext context;
};

// Whether `method` is one of GetMenu, GetMenuFromFd, GetDeferredMenu (then `request` is read), or
// Activate, ActivateWithSelection, ActivateWithSelectionFromFd. Throws RequestError for a
// context out of bounds.
bool readMenuRequest(const char* method, GVariant* parameters, MenuRequest& request);
bool readActionRequest(const char* method, GVariant* parameters, ActionRequest& request);
