/*
 * Turns a selection of paths into the method name, parameters and fd list of one D-Bus call. Both
 * public builders pass two callbacks to a shared routine, which checks the paths, picks the
 * transport by their number and, if nothing fails, runs exactly one callback to fill in the call.
 * On failure neither runs, so the call's parameters stay null and the error says why.
 */
#include "host/plugins/common/SelectionCall.h"

#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "host/protocol/Context.h"
#include "host/protocol/SealedFile.h"
#include "protocol/ExtensionWire.h"

namespace trovik_plugin {

namespace wire = trovik_protocol::wire;

namespace {

// The explicit length keeps exactly the path's own bytes, with no NUL added and no demand for
// valid UTF-8. An empty target becomes an empty array.
GVariant* bytes(const std::string& path) {
  return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, path.data(), path.size(), 1);
}

}  // namespace

// Each reference is tested by itself: an inline call has no fd list, and a failed append leaves
// the list set but the parameters null.
MenuCall::~MenuCall() {
  if (parameters) g_variant_unref(parameters);
  if (fds) g_object_unref(fds);
}

namespace {

// The selection of a call: inline as "aay" (what `inlineCall` makes of it), or in a memfd (what
// `fdCall` makes of its index and count).
bool buildSelectionCall(const std::vector<std::string>& paths, const std::string& target,
                        GVariant* context, MenuCall& call, GError** error,
                        const std::function<void(GVariant* selection)>& inlineCall,
                        const std::function<void(gint index, guint32 count)>& fdCall) {
  // Takes a floating context over at once, so that every return through done() releases it, and it
  // stays valid while a callback builds the parameters.
  g_variant_ref_sink(context);
  auto done = [&](bool ok) {
    g_variant_unref(context);
    return ok;
  };
  // The wire's own rules for a path, as the service checks them.
  for (const std::string& path : paths) {
    if (const char* problem = trovik_protocol::pathProblem(path)) {
      g_set_error(error, G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT, "the path \"%s\" %s",
                  path.c_str(), problem);
      return done(false);
    }
  }
  if (const char* problem = target.empty() ? nullptr : trovik_protocol::pathProblem(target)) {
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT, "the targeted folder \"%s\" %s",
                target.c_str(), problem);
    return done(false);
  }
  // 1000 paths still go inline; 1001 go through the memfd.
  if (paths.size() <= kInlinePaths) {
    GVariantBuilder selection;
    g_variant_builder_init(&selection, G_VARIANT_TYPE("aay"));
    for (const std::string& path : paths) g_variant_builder_add_value(&selection, bytes(path));
    inlineCall(g_variant_builder_end(&selection));
    return done(true);
  }
  // The count travels as a guint32, so this must come before the cast below.
  if (paths.size() > G_MAXUINT32) {
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT, "too many paths");
    return done(false);
  }
  int fd = trovik_protocol::sealedPathsMemfd(paths, error);
  if (fd < 0) return done(false);
  call.fds = g_unix_fd_list_new();
  // The list keeps its own duplicate of the descriptor, so ours is closed whether or not the
  // append worked. The index, not the descriptor's number, goes into the message.
  gint index = g_unix_fd_list_append(call.fds, fd, error);
  close(fd);
  if (index < 0) return done(false);
  fdCall(index, static_cast<guint32>(paths.size()));
  return done(true);
}

}  // namespace

bool buildMenuCall(guint32 kind, const std::vector<std::string>& paths, const std::string& target,
                   GVariant* context, MenuCall& call, GError** error) {
  return buildSelectionCall(
      paths, target, context, call, error,
      [&](GVariant* selection) {
        call.method = wire::GetMenu::kName;
        call.parameters =
            g_variant_ref_sink(wire::GetMenu::in(kind, selection, bytes(target), context));
      },
      [&](gint index, guint32 count) {
        call.method = wire::GetMenuFromFd::kName;
        call.parameters =
            g_variant_ref_sink(wire::GetMenuFromFd::in(kind, index, count, bytes(target), context));
      });
}

bool buildActivationCall(guint64 menuId, guint32 itemId, const std::vector<std::string>& paths,
                         GVariant* context, MenuCall& call, GError** error) {
  // The empty target skips the folder check, and neither callback sends one.
  return buildSelectionCall(
      paths, "", context, call, error,
      [&](GVariant* selection) {
        call.method = wire::ActivateWithSelection::kName;
        call.parameters =
            g_variant_ref_sink(wire::ActivateWithSelection::in(menuId, itemId, selection, context));
      },
      [&](gint index, guint32 count) {
        call.method = wire::ActivateWithSelectionFromFd::kName;
        call.parameters = g_variant_ref_sink(
            wire::ActivateWithSelectionFromFd::in(menuId, itemId, index, count, context));
      });
}

}  // namespace trovik_plugin
