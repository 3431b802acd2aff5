/*
 * Turns the parameters of a menu or action call into a plain request, and later the call's
 * selection into URLs. The two read functions pick the wire helper by method name and take
 * ownership of the variants it hands out. For a request marked fromFd they store only the handle
 * and count, so receive must fetch the descriptor before read is called, as read chooses its
 * source by whether fd is set.
 */
#include "host/service/RequestParsing.h"

#include <unistd.h>

#include <cstring>

#include "host/service/ReceivedSelection.h"
#include "host/service/RequestError.h"
#include "protocol/ExtensionWire.h"

namespace wire = trovik_protocol::wire;

namespace {

// Takes over the caller's reference without adding one. The deleter tests for null because a
// shared_ptr built with a deleter runs it even on a null pointer.
std::shared_ptr<GVariant> owned(GVariant* value) {
  return std::shared_ptr<GVariant>(value, [](GVariant* v) {
    if (v) g_variant_unref(v);
  });
}

// Copies the bytes out and consumes the caller's reference, so the variant must not be used
// afterwards. An empty array may come back as null data and gives an empty string.
std::string bytesOf(GVariant* ay) {
  gsize length = 0;
  const void* data = g_variant_get_fixed_array(ay, &length, 1);
  std::string bytes(data ? static_cast<const char*>(data) : "", data ? length : 0);
  g_variant_unref(ay);
  return bytes;
}

// Decodes and frees the context. Throws RequestError.
trovik_protocol::RequestContext contextOf(GVariant* context) {
  trovik_protocol::RequestContext decoded;
  std::string problem;
  const bool ok = trovik_protocol::decodeContext(context, decoded, problem);
  // Released before the check, so a refused context is freed too.
  g_variant_unref(context);
  if (!ok) throw RequestError(RequestError::InvalidArgument, problem);
  return decoded;
}

}  // namespace

void ReceivedPaths::receive(GDBusMethodInvocation* invocation) {
  const int received = receivedSelectionFd(invocation, handle);
  // Copies of the request share this one descriptor, which closes with the last of them, also when
  // the size check below throws.
  fd.reset(new int(received), [](int* f) {
    close(*f);
    delete f;
  });
  fdSize = checkSelectionFd(*fd);
}

NSURLArray ReceivedPaths::read() const {
  if (fd) return selectionFromFd(*fd, fdSize, count);
  return selectionFromList(list.get());
}

bool readMenuRequest(const char* method, GVariant* parameters, MenuRequest& request) {
  GVariant* target = nullptr;
  GVariant* context = nullptr;
  GVariant* list = nullptr;
  // The call's types are the interface's: the bus checked them against its introspection data.
  if (std::strcmp(method, wire::GetMenu::kName) == 0) {
    wire::GetMenu::readIn(parameters, &request.kind, &list, &target, &context);
    request.paths.list = owned(list);
  } else if (std::strcmp(method, wire::GetMenuFromFd::kName) == 0) {
    wire::GetMenuFromFd::readIn(parameters, &request.kind, &request.paths.handle,
                                &request.paths.count, &target, &context);
    request.fromFd = true;
  } else if (std::strcmp(method, wire::GetDeferredMenu::kName) == 0) {
    wire::GetDeferredMenu::readIn(parameters, &request.kind, &target, &context);
    request.deferred = true;
  } else {
    return false;
  }
  // Frees the target before contextOf, which may throw and would otherwise leak it.
  request.target = bytesOf(target);
  request.context = contextOf(context);
  return true;
}

bool readActionRequest(const char* method, GVariant* parameters, ActionRequest& request) {
  GVariant* context = nullptr;
  GVariant* list = nullptr;
  if (std::strcmp(method, wire::Activate::kName) == 0) {
    wire::Activate::readIn(parameters, &request.menuId, &request.itemId, &context);
  } else if (std::strcmp(method, wire::ActivateWithSelection::kName) == 0) {
    wire::ActivateWithSelection::readIn(parameters, &request.menuId, &request.itemId, &list,
                                        &context);
    request.paths.list = owned(list);
    request.withSelection = true;
  } else if (std::strcmp(method, wire::ActivateWithSelectionFromFd::kName) == 0) {
    wire::ActivateWithSelectionFromFd::readIn(parameters, &request.menuId, &request.itemId,
                                              &request.paths.handle, &request.paths.count,
                                              &context);
    request.withSelection = true;
    request.fromFd = true;
  } else {
    return false;
  }
  request.context = contextOf(context);
  return true;
}
