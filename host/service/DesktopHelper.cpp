#include "host/service/DesktopHelper.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

extern char** environ;

#include "host/core/SpawnDetached.h"
#include "host/protocol/Names.h"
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
  std::lock_guard lock(link_->mutex);
  // Closing our end tells the helper; it leaves, or serves the CLIPBOARD until it is taken.
  if (link_->connection) g_object_unref(link_->connection);
  link_->connection = nullptr;
}

GDBusConnection* DesktopHelper::Link::open() {
  std::lock_guard lock(mutex);
  if (!connection || g_dbus_connection_is_closed(connection)) return nullptr;
  return G_DBUS_CONNECTION(g_object_ref(connection));
}

bool DesktopHelper::ready(std::string& why, const char** reason) {
  std::lock_guard starting(starting_);
  if (GDBusConnection* open = link_->open()) {
    g_object_unref(open);
    return true;
  }
  const char* kind = trovik_protocol::kNoDisplay;
  if (display_.empty()) {
    // Wayland alone offers no CLIPBOARD to own and no place to put a window: X11 it is.
    why = "needs an X11 display, and the caller named none (DISPLAY is not set)";
  } else if (start(why, kind)) {
    lastFailure_.clear();
    return true;
  }
  if (reason) *reason = kind;
  if (why != lastFailure_) g_printerr("trovik-extension: actions cannot run: %s\n", why.c_str());
  lastFailure_ = why;
  return false;
}

bool DesktopHelper::start(std::string& why, const char*& reason) {
  reason = trovik_protocol::kHelperFailed;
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
  // The service's environment, but the caller's display and its authority file.
  std::vector<std::string> variables;
  for (char** variable = environ; *variable; ++variable) {
    std::string_view entry(*variable);
    if (entry.starts_with("DISPLAY=") || entry.starts_with("XAUTHORITY=")) continue;
    variables.emplace_back(entry);
  }
  variables.push_back("DISPLAY=" + display_);
  if (!xauthority_.empty()) variables.push_back("XAUTHORITY=" + xauthority_);
  std::vector<char*> environment;
  for (std::string& variable : variables) environment.push_back(variable.data());
  environment.push_back(nullptr);
  pid_t pid = 0;
  int spawned = pair[1] < 0 ? EMFILE : spawnDetached(program_, &actions, pid, environment.data());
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
      peer, nullptr, desktop_helper::kObjectPath, desktop_helper::kInterface,
      trovik_protocol::desktop_wire::Open::kName, trovik_protocol::desktop_wire::Open::in(),
      nullptr, G_DBUS_CALL_FLAGS_NONE, kOpenTimeoutMs, nullptr, &error);
  if (!opened) {
    // The helper runs but cannot open the display (NoDisplay), or it did not answer.
    if (g_dbus_error_is_remote_error(error)) reason = trovik_protocol::kNoDisplay;
    why = messageOf(error);
    g_object_unref(peer);  // the helper leaves when its connection closes
    return false;
  }
  g_variant_unref(opened);
  std::lock_guard lock(link_->mutex);
  if (link_->connection) g_object_unref(link_->connection);
  link_->connection = peer;
  return true;
}

namespace {

// Each result goes to the helper serving when it is sent. A peer connection has no bus names:
// the signals go to the helper, the only peer.
class HelperSink : public remote_backend::ResultSink {
 public:
  HelperSink(std::shared_ptr<DesktopHelper::Link> link, std::uint64_t actionId)
      : link_(std::move(link)), actionId_(actionId) {}

  void clipboardText(std::shared_ptr<const std::string> text) override {
    if (auto sink = current()) sink->clipboardText(std::move(text));
  }
  void panelShow(std::uint64_t panel, const std::string& png, NSRect frame, double scale,
                 double alpha) override {
    if (auto sink = current()) sink->panelShow(panel, png, frame, scale, alpha);
  }
  void panelAlpha(std::uint64_t panel, double alpha) override {
    if (auto sink = current()) sink->panelAlpha(panel, alpha);
  }
  void panelClose(std::uint64_t panel) override {
    if (auto sink = current()) sink->panelClose(panel);
  }

 private:
  std::shared_ptr<remote_backend::ResultSink> current() {
    GDBusConnection* open = link_->open();
    if (!open) return nullptr;
    auto sink = caller_results::signalSink(open, "", actionId_);
    g_object_unref(open);
    return sink;
  }

  std::shared_ptr<DesktopHelper::Link> link_;
  std::uint64_t actionId_;
};

}  // namespace

std::shared_ptr<remote_backend::ResultSink> DesktopHelper::sink(std::uint64_t actionId) {
  return std::make_shared<HelperSink>(link_, actionId);
}

remote_backend::CallerPlace DesktopHelper::place() {
  // Twice at most: a helper found dead (its end closed, noticed now or during the call) is
  // started again once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    GDBusConnection* open = link_->open();
    std::string why;
    if (!open && (!ready(why) || !(open = link_->open()))) return {};
    GVariant* reply = g_dbus_connection_call_sync(
        open, nullptr, desktop_helper::kObjectPath, desktop_helper::kInterface,
        trovik_protocol::desktop_wire::Place::kName, trovik_protocol::desktop_wire::Place::in(),
        G_VARIANT_TYPE(trovik_protocol::desktop_wire::Place::kOutType), G_DBUS_CALL_FLAGS_NONE,
        kPlaceTimeoutMs, nullptr, nullptr);
    bool closed = g_dbus_connection_is_closed(open);
    g_object_unref(open);
    if (reply) {
      GVariant* context = nullptr;
      trovik_protocol::desktop_wire::Place::readOut(reply, &context);
      trovik_protocol::RequestContext decoded;
      std::string problem;
      // A place out of bounds is no place.
      bool read = trovik_protocol::decodeContext(context, decoded, problem);
      g_variant_unref(context);
      g_variant_unref(reply);
      return read ? caller_results::placeOf(decoded) : remote_backend::CallerPlace{};
    }
    if (!closed) return {};  // alive but silent: the results go on without a place
  }
  return {};
}
