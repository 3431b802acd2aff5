#include "host/service/DesktopHelper.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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
  *alive_ = false;
  std::lock_guard lock(link_->mutex);
  // Closing our end tells the helper; it leaves, or serves the CLIPBOARD until it is taken.
  if (link_->connection) g_object_unref(link_->connection);
  link_->connection = nullptr;
}

GDBusConnection* DesktopHelper::Link::open() const {
  std::lock_guard lock(mutex);
  if (!connection || g_dbus_connection_is_closed(connection)) return nullptr;
  return G_DBUS_CONNECTION(g_object_ref(connection));
}

bool DesktopHelper::serving() const {
  GDBusConnection* open = link_->open();
  if (open) g_object_unref(open);
  return open != nullptr;
}

void DesktopHelper::whenReady(std::function<void(bool, const std::string&)> done) {
  if (serving()) {
    done(true, "");
    return;
  }
  waitingForStart_.push_back(std::move(done));
  if (starting_) return;
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    // Wayland alone offers no CLIPBOARD to own and no place to put a window: X11 it is.
    started(false, "needs an X11 display, and DISPLAY is not set");
    return;
  }
  starting_ = true;
  start();
}

void DesktopHelper::started(bool ok, const std::string& why) {
  starting_ = false;
  if (ok) {
    lastFailure_.clear();
  } else if (why != lastFailure_) {
    g_printerr("trovik-extension: actions cannot run: %s\n", why.c_str());
    lastFailure_ = why;
  }
  std::vector<std::function<void(bool, const std::string&)>> waiting;
  waiting.swap(waitingForStart_);
  for (auto& done : waiting) done(ok, why);
}

// One start on its way: the connection's handshake, then Open(), each answered on the main loop.
struct DesktopHelper::Start {
  DesktopHelper* helper;
  std::weak_ptr<bool> alive;
  GDBusConnection* peer = nullptr;

  // Whether the helper object still waits for this start; the start is deleted when it does not.
  bool wanted() {
    if (alive.lock()) return true;
    if (peer) g_object_unref(peer);
    delete this;
    return false;
  }
  void fail(const std::string& why) {
    if (peer) g_object_unref(peer);  // the helper leaves when its connection closes
    DesktopHelper* self = helper;
    delete this;
    self->started(false, why);
  }
};

void DesktopHelper::start() {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    started(false, std::string("no socket pair for the desktop helper: ") + std::strerror(errno));
    return;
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
    started(false, "cannot start " + program_ + ": " + std::strerror(spawned));
    return;
  }
  // Reaped when it ends, whether before or after us.
  g_child_watch_add(
      pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);

  GError* error = nullptr;
  GSocket* socket = g_socket_new_from_fd(pair[0], &error);
  if (!socket) {
    close(pair[0]);
    started(false, "no connection to the desktop helper: " + messageOf(error));
    return;
  }
  GSocketConnection* stream = g_socket_connection_factory_create_connection(socket);
  g_object_unref(socket);
  gchar* guid = g_dbus_generate_guid();
  // The handshake and Open() are answered on the main loop, which serves the bus meanwhile: a
  // helper slow to start, or a display that does not answer, holds up no menu.
  g_dbus_connection_new(
      G_IO_STREAM(stream), guid,
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_SERVER |
                           G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_REQUIRE_SAME_USER),
      nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto* start = static_cast<Start*>(data);
        GError* error = nullptr;
        start->peer = g_dbus_connection_new_finish(result, &error);
        if (!start->wanted()) {
          if (error) g_error_free(error);
          return;
        }
        if (!start->peer) {
          start->fail("no connection to the desktop helper: " + messageOf(error));
          return;
        }
        g_dbus_connection_call(
            start->peer, nullptr, desktop_helper::kObjectPath, desktop_helper::kInterface, "Open",
            nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, kOpenTimeoutMs, nullptr,
            [](GObject*, GAsyncResult* result, gpointer data) {
              auto* start = static_cast<Start*>(data);
              GError* error = nullptr;
              GVariant* opened = g_dbus_connection_call_finish(start->peer, result, &error);
              if (!start->wanted()) {
                if (opened) g_variant_unref(opened);
                if (error) g_error_free(error);
                return;
              }
              if (!opened) {
                start->fail(messageOf(error));
                return;
              }
              g_variant_unref(opened);
              DesktopHelper* helper = start->helper;
              {
                std::lock_guard lock(helper->link_->mutex);
                if (helper->link_->connection) g_object_unref(helper->link_->connection);
                helper->link_->connection = start->peer;
              }
              delete start;
              helper->started(true, "");
            },
            start);
      },
      new Start{this, alive_});
  g_free(guid);
  g_object_unref(stream);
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
  void panelText(std::uint64_t panel, const WindowAccessibilityRecord& text) override {
    if (auto sink = current()) sink->panelText(panel, text);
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

void DesktopHelper::whenPlaced(std::function<void(remote_backend::CallerPlace)> done) {
  (asking_ ? nextAsked_ : asked_).push_back(std::move(done));
  if (!asking_) askPlace(0);
}

// One Place() call on its way, for the callers asked before it was sent.
struct DesktopHelper::PlaceCall {
  DesktopHelper* helper;
  std::weak_ptr<bool> alive;
  GDBusConnection* connection;
  int attempt;
};

void DesktopHelper::askPlace(int attempt) {
  asking_ = true;
  // Twice at most: a helper found dead (its end closed, noticed now or during the call) is
  // started again once.
  GDBusConnection* open = link_->open();
  if (!open) {
    if (attempt > 0) {
      answerPlace({});
      return;
    }
    whenReady([this](bool, const std::string&) { askPlace(1); });
    return;
  }
  g_dbus_connection_call(
      open, nullptr, desktop_helper::kObjectPath, desktop_helper::kInterface, "Place", nullptr,
      G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, kPlaceTimeoutMs, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<PlaceCall> call(static_cast<PlaceCall*>(data));
        GVariant* reply = g_dbus_connection_call_finish(call->connection, result, nullptr);
        bool closed = g_dbus_connection_is_closed(call->connection);
        g_object_unref(call->connection);
        if (!call->alive.lock()) {
          if (reply) g_variant_unref(reply);
          return;
        }
        if (reply) {
          GVariant* context = g_variant_get_child_value(reply, 0);
          remote_backend::CallerPlace place = caller_results::placeOf(context);
          g_variant_unref(context);
          g_variant_unref(reply);
          call->helper->answerPlace(place);
        } else if (closed && call->attempt == 0) {
          call->helper->askPlace(1);
        } else {
          call->helper->answerPlace({});  // alive but silent: the results go on without a place
        }
      },
      new PlaceCall{this, alive_, open, attempt});
}

void DesktopHelper::answerPlace(remote_backend::CallerPlace place) {
  // This batch is answered; the next, asked for meanwhile, is asked for now.
  std::vector<std::function<void(remote_backend::CallerPlace)>> batch;
  batch.swap(asked_);
  asked_.swap(nextAsked_);
  asking_ = false;
  if (!asked_.empty()) askPlace(0);
  for (auto& done : batch) done(place);
}

void DesktopHelper::flush(int timeoutMs) {
  GDBusConnection* open = link_->open();
  if (!open) return;
  // A context of its own, so that no call of the bus's is taken meanwhile.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  struct Wait {
    bool done = false;
  };
  auto* wait = new std::shared_ptr<Wait>(std::make_shared<Wait>());
  std::shared_ptr<Wait> waiting = *wait;
  // A call after everything sent: the helper takes its calls and results in the order they came,
  // so its answer (whatever it says) means that it has read them all. Written alone, they could
  // still lie in the socket when we go, and a helper that then answered a call left over from
  // while it was stopped would find the socket closed, and GDBus would drop what was unread.
  g_dbus_connection_call(
      open, nullptr, desktop_helper::kObjectPath, desktop_helper::kInterface, "Place", nullptr,
      nullptr, G_DBUS_CALL_FLAGS_NONE, std::max(1, timeoutMs), nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<Wait>> wait(static_cast<std::shared_ptr<Wait>*>(data));
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        if (reply) g_variant_unref(reply);
        (*wait)->done = true;
      },
      wait);
  bool late = false;
  GSource* timer = g_timeout_source_new(guint(std::max(0, timeoutMs)));
  g_source_set_callback(
      timer,
      [](gpointer late) {
        *static_cast<bool*>(late) = true;
        return gboolean(G_SOURCE_REMOVE);
      },
      &late, nullptr);
  g_source_attach(timer, context);
  while (!waiting->done && !late) g_main_context_iteration(context, TRUE);
  g_source_destroy(timer);
  g_source_unref(timer);
  if (late) g_printerr("trovik-extension: the desktop helper did not take its last results\n");
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  g_object_unref(open);
}
