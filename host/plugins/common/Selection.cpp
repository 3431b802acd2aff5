/*
 * Packs a list of paths, a target folder and a context dictionary into the D-Bus arguments of a
 * menu or activation call. buildMenuCall and buildActivationCall both go through
 * buildSelectionCall, which checks the paths, picks the inline or the memfd form by their count,
 * and calls back into the builder for the method name and argument tuple. On failure the call's
 * method and parameters stay untouched, though it may already own a descriptor list, which its
 * destructor releases.
 */
#include "host/plugins/common/Selection.h"

#include <errno.h>
#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <functional>

namespace trovik_plugin {

namespace {

// A NUL inside a path would split it in two in the memfd form, where NUL ends each path.
bool carriable(const std::string& path) {
  return !path.empty() && path[0] == '/' && path.find('\0') == std::string::npos;
}

// An "ay" rather than a D-Bus string, which must be valid UTF-8, while a file name may hold other
// bytes.
GVariant* bytes(const std::string& path) {
  return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, path.data(), path.size(), 1);
}

bool failWithErrno(GError** error, const char* what) {
  // Copied first, because the calls below may overwrite errno.
  int code = errno;
  g_set_error(error, G_IO_ERROR, g_io_error_from_errno(code), "%s: %s", what, g_strerror(code));
  return false;
}

}  // namespace

MenuCall::~MenuCall() {
  if (parameters) g_variant_unref(parameters);
  if (fds) g_object_unref(fds);
}

int sealedPathsFd(const std::vector<std::string>& paths, GError** error) {
  int fd = memfd_create("trovik-selection", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return failWithErrno(error, "memfd_create"), -1;
  std::size_t total = 0;
  // One extra byte per path for its NUL: "/a" and "/bc" take 3 + 4 = 7 bytes.
  for (const std::string& path : paths) total += path.size() + 1;
  std::string buffer;
  buffer.reserve(total);
  for (const std::string& path : paths) {
    buffer += path;
    buffer.push_back('\0');
  }
  const char* at = buffer.data();
  std::size_t left = buffer.size();
  // write may take fewer bytes than asked, so each round goes on from where the last one stopped;
  // a signal before the first byte just repeats the round.
  while (left > 0) {
    ssize_t written = write(fd, at, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      failWithErrno(error, "writing the selection");
      close(fd);
      return -1;
    }
    at += written;
    left -= static_cast<std::size_t>(written);
  }
  // Sealing comes after the last write, since F_SEAL_WRITE refuses later ones. The offset goes
  // back to 0 because a passed descriptor shares it, and a reader would otherwise start at the
  // end.
  if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0 ||
      lseek(fd, 0, SEEK_SET) != 0) {
    failWithErrno(error, "sealing the selection");
    close(fd);
    return -1;
  }
  return fd;
}

namespace {

// The selection of a call: inline as "aay" (what `inlineCall` makes of it), or in a memfd (what
// `fdCall` makes of its index and count).
bool buildSelectionCall(const std::vector<std::string>& paths, const std::string& target,
                        GVariant* context, MenuCall& call, GError** error,
                        const std::function<void(GVariant* selection)>& inlineCall,
                        const std::function<void(gint index, guint32 count)>& fdCall) {
  // Holds a reference whether the context came floating or not, so that done can drop it on every
  // return; the argument tuple takes its own.
  g_variant_ref_sink(context);
  auto done = [&](bool ok) {
    g_variant_unref(context);
    return ok;
  };
  for (const std::string& path : paths) {
    if (!carriable(path)) {
      g_set_error(error, G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT,
                  "not an absolute path without NUL bytes: \"%s\"", path.c_str());
      return done(false);
    }
  }
  if (!target.empty() && !carriable(target)) {
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT,
                "the targeted folder is not an absolute path: \"%s\"", target.c_str());
    return done(false);
  }
  // With the limit at 1000, 1000 paths still go inline and 1001 go through the memfd.
  if (paths.size() <= kInlinePaths) {
    GVariantBuilder selection;
    // The explicit type lets an empty selection, as in a folder menu, end as a valid empty array.
    g_variant_builder_init(&selection, G_VARIANT_TYPE("aay"));
    for (const std::string& path : paths) g_variant_builder_add_value(&selection, bytes(path));
    inlineCall(g_variant_builder_end(&selection));
    return done(true);
  }
  if (paths.size() > G_MAXUINT32) {
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT, "too many paths");
    return done(false);
  }
  int fd = sealedPathsFd(paths, error);
  if (fd < 0) return done(false);
  call.fds = g_unix_fd_list_new();
  gint index = g_unix_fd_list_append(call.fds, fd, error);
  // The list holds its own duplicate, so this descriptor is closed whether or not the append
  // worked.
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
        call.method = "GetMenu";
        call.parameters = g_variant_ref_sink(
            g_variant_new("(u@aay@ay@a{sv})", kind, selection, bytes(target), context));
      },
      [&](gint index, guint32 count) {
        call.method = "GetMenuFromFd";
        call.parameters = g_variant_ref_sink(
            g_variant_new("(uhu@ay@a{sv})", kind, index, count, bytes(target), context));
      });
}

// An activation names no target folder: the empty one passed on skips the target check and is not
// sent.
bool buildActivationCall(guint64 menuId, guint32 itemId, const std::vector<std::string>& paths,
                         GVariant* context, MenuCall& call, GError** error) {
  return buildSelectionCall(
      paths, "", context, call, error,
      [&](GVariant* selection) {
        call.method = "ActivateWithSelection";
        call.parameters =
            g_variant_ref_sink(g_variant_new("(tu@aay@a{sv})", menuId, itemId, selection, context));
      },
      [&](gint index, guint32 count) {
        call.method = "ActivateWithSelectionFromFd";
        call.parameters = g_variant_ref_sink(
            g_variant_new("(tuhu@a{sv})", menuId, itemId, index, count, context));
      });
}

}  // namespace trovik_plugin
