#include "host/service/DesktopHelper.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "host/core/SpawnDetached.h"
#include "host/service/CallerResults.h"

namespace {

// Generous: the helper's GTK starts on a machine that may be busy.
constexpr int kOpenTimeoutMs = 20000;
constexpr int kPlaceTimeoutMs = 1000;

std::string messageOf(GError* error) {
  g_dbus_error_strip_remote_error(error);
  std::string message = error->message;
  g_error_free(error);
  return message;
}

}  // namespace

DesktopHelper::~DesktopHelper() {
  std::lock_guard lock(mutex_);
  // Closing our end tells the helper; it leaves, or serves the CLIPBOARD until it is taken.
  if (connection_) g_object_unref(connection_);
}

GDBusConnection* DesktopHelper::connection() {
  std::lock_guard lock(mutex_);
  if (!connection_ || g_dbus_connection_is_closed(connection_)) return nullptr;
  return G_DBUS_CONNECTION(g_object_ref(connection_));
}

bool DesktopHelper::ready(std::string& why) {
  if (GDBusConnection* open = connection()) {
    g_object_unref(open);
    return true;
  }
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    // Wayland alone offers no CLIPBOARD to own and no place to put a window: X11 it is.
    why = "needs an X11 display, and DISPLAY is not set";
    return false;
  }
  return start(why);
}

bool DesktopHelper::start(std::string& why) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    why = std::string("no socket pair for the desktop helper: ") + std::strerror(errno);
    return false;
  }
  // dup2 onto the same number would leave close-on-exec set.
  if (pair[1] == desktop_helper::kSocketFd) {
    int moved = fcntl(pair[1], F_DUPFD_CLOEXEC, desktop_helper::kSocketFd + 1);
    close(pair[1]);
    pair[1] = moved;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pair[1], desktop_helper::kSocketFd);
  // A session of its own: it may outlive us.
  pid_t pid = 0;
  int spawned = pair[1] < 0 ? EMFILE : spawnDetached(program_, &actions, pid);
  posix_spawn_file_actions_destroy(&actions);
  if (pair[1] >= 0) close(pair[1]);
  if (spawned != 0) {
    close(pair[0]);
    why = "cannot start " + program_ + ": " + std::strerror(spawned);
    return false;
  }
  // Reaped when it ends, whether before or after us.
  g_child_watch_add(
      pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);

  GError* error = nullptr;
  GSocket* socket = g_socket_new_from_fd(pair[0], &error);
  if (!socket) {
    close(pair[0]);
    why = "no connection to the desktop helper: " + messageOf(error);
    return false;
  }
  GSocketConnection* stream = g_socket_connection_factory_create_connection(socket);
  g_object_unref(socket);
  gchar* guid = g_dbus_generate_guid();
  GDBusConnection* peer = g_dbus_connection_new_sync(
      G_IO_STREAM(stream), guid,
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_SERVER |
                           G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_REQUIRE_SAME_USER),
      nullptr, nullptr, &error);
  g_free(guid);
  g_object_unref(stream);
  if (!peer) {
    why = "no connection to the desktop helper: " + messageOf(error);
    return false;
  }
  GVariant* opened = g_dbus_connection_call_sync(
      peer, nullptr, desktop_helper::kObjectPath, desktop_helper::kInterface, "Open", nullptr,
      nullptr, G_DBUS_CALL_FLAGS_NONE, kOpenTimeoutMs, nullptr, &error);
  if (!opened) {
    why = messageOf(error);
    g_object_unref(peer);  // the helper leaves when its connection closes
    return false;
  }
  g_variant_unref(opened);
  std::lock_guard lock(mutex_);
  if (connection_) g_object_unref(connection_);
  connection_ = peer;
  return true;
}

std::shared_ptr<remote_backend::ResultSink> DesktopHelper::sink(std::uint64_t actionId) {
  GDBusConnection* open = connection();
  if (!open) return nullptr;
  // A peer connection has no bus names: the signals go to the helper, the only peer.
  auto sink = caller_results::signalSink(open, "", actionId);
  g_object_unref(open);
  return sink;
}

remote_backend::CallerPlace DesktopHelper::place() {
  GDBusConnection* open = connection();
  if (!open) return {};
  GVariant* reply = g_dbus_connection_call_sync(
      open, nullptr, desktop_helper::kObjectPath, desktop_helper::kInterface, "Place", nullptr,
      G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, kPlaceTimeoutMs, nullptr, nullptr);
  g_object_unref(open);
  if (!reply) return {};
  GVariant* context = g_variant_get_child_value(reply, 0);
  remote_backend::CallerPlace place = caller_results::placeOf(context);
  g_variant_unref(context);
  g_variant_unref(reply);
  return place;
}
