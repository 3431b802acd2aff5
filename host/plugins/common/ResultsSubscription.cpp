#include "host/plugins/common/ResultsSubscription.h"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <mutex>

#include "host/plugins/common/PluginTypes.h"

namespace trovik_plugin {

namespace {

// The text of a sealed memfd: it must be sealed against writing and shrinking (so that what is
// read is what was sent) and hold at least `length` bytes.
bool readSealedText(int fd, std::uint64_t length, std::string& text) {
  int seals = fcntl(fd, F_GET_SEALS);
  if (seals < 0 || (seals & (F_SEAL_WRITE | F_SEAL_SHRINK)) != (F_SEAL_WRITE | F_SEAL_SHRINK)) {
    return false;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || info.st_size < 0 || std::uint64_t(info.st_size) < length ||
      length > kMaxClipboardText) {
    return false;
  }
  text.resize(length);
  std::size_t done = 0;
  while (done < length) {
    ssize_t n = pread(fd, text.data() + done, length - done, off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += std::size_t(n);
  }
  return true;
}

}  // namespace

// Shared by the subscription, its filter on GDBus's own thread and the calls queued for the main
// context; whatever outlives the subscription finds it closed.
struct ResultsSubscription::State {
  ResultCallbacks callbacks;
  GMainContext* context;
  std::mutex mutex;
  bool open = true;
  std::string self;  // this connection's unique name
  // Main context only: the unique name owning kBusName now, as the watch last said; empty when
  // none. The watch learns of a new owner before any signal that owner sends, and tells the main
  // context first.
  std::string service;

  ~State() { g_main_context_unref(context); }

  // Runs `call` on the main context if the subscription is still there by then and `sender` owns
  // the service's name.
  void post(std::string sender, std::function<void(ResultCallbacks&)> call,
            std::shared_ptr<State> keep) {
    struct Job {
      std::shared_ptr<State> state;
      std::string sender;
      std::function<void(ResultCallbacks&)> call;
    };
    g_main_context_invoke_full(
        context, G_PRIORITY_DEFAULT,
        [](gpointer data) {
          auto* job = static_cast<Job*>(data);
          {
            std::lock_guard lock(job->state->mutex);
            if (!job->state->open) return gboolean(G_SOURCE_REMOVE);
          }
          if (job->sender != job->state->service) return gboolean(G_SOURCE_REMOVE);
          try {
            job->call(job->state->callbacks);
          } catch (const std::exception& e) {
            std::fprintf(stderr, "trovik: applying the extension's results failed: %s\n", e.what());
          } catch (...) {
            std::fprintf(stderr, "trovik: applying the extension's results failed\n");
          }
          return gboolean(G_SOURCE_REMOVE);
        },
        new Job{std::move(keep), std::move(sender), std::move(call)},
        [](gpointer data) { delete static_cast<Job*>(data); });
  }
};

namespace {

using State = ResultsSubscription::State;

void handle(const std::shared_ptr<State>& state, const std::string& sender, GDBusMessage* message) {
  const char* member = g_dbus_message_get_member(message);
  GVariant* body = g_dbus_message_get_body(message);
  if (!member || !body) return;
  const bool primary = g_str_equal(member, "PrimaryText");
  if ((primary || g_str_equal(member, "ClipboardText")) &&
      g_variant_is_of_type(body, G_VARIANT_TYPE("(tht)"))) {
    guint64 action = 0, length = 0;
    gint32 index = -1;
    g_variant_get(body, "(tht)", &action, &index, &length);
    GUnixFDList* fds = g_dbus_message_get_unix_fd_list(message);
    if (!fds || index < 0 || index >= g_unix_fd_list_get_length(fds)) return;
    int fd = g_unix_fd_list_get(fds, index, nullptr);  // a duplicate of our own
    if (fd < 0) return;
    auto text = std::make_shared<std::string>();
    bool read = readSealedText(fd, length, *text);
    close(fd);
    if (!read) {
      std::fprintf(stderr, "trovik: the extension's copy was not a sealed text of its length\n");
      return;
    }
    state->post(
        sender,
        [action, text, primary](ResultCallbacks& c) {
          if (primary) {
            if (c.primaryShared) c.primaryShared(action, text);
          } else if (c.clipboardShared) {
            c.clipboardShared(action, text);
          } else if (c.clipboardText) {
            c.clipboardText(action, *text);
          }
        },
        state);
  } else if (g_str_equal(member, "PanelShow") &&
             g_variant_is_of_type(body, G_VARIANT_TYPE("(tay(dddd)dd)"))) {
    guint64 panel = 0;
    GVariant* pixels = nullptr;
    double x, y, w, h, scale, alpha;
    g_variant_get(body, "(t@ay(dddd)dd)", &panel, &pixels, &x, &y, &w, &h, &scale, &alpha);
    GBytes* png = g_variant_get_data_as_bytes(pixels);
    g_variant_unref(pixels);
    auto bytes = std::shared_ptr<GBytes>(png, g_bytes_unref);
    state->post(
        sender,
        [=](ResultCallbacks& c) {
          if (c.panelShow) c.panelShow(panel, bytes.get(), x, y, w, h, scale, alpha);
        },
        state);
  } else if (g_str_equal(member, "PanelAlpha") &&
             g_variant_is_of_type(body, G_VARIANT_TYPE("(td)"))) {
    guint64 panel = 0;
    double alpha = 0;
    g_variant_get(body, "(td)", &panel, &alpha);
    state->post(
        sender,
        [=](ResultCallbacks& c) {
          if (c.panelAlpha) c.panelAlpha(panel, alpha);
        },
        state);
  } else if (g_str_equal(member, "PanelClose") &&
             g_variant_is_of_type(body, G_VARIANT_TYPE("(t)"))) {
    guint64 panel = 0;
    g_variant_get(body, "(t)", &panel);
    state->post(
        sender,
        [=](ResultCallbacks& c) {
          if (c.panelClose) c.panelClose(panel);
        },
        state);
  }
}

// On GDBus's worker thread: picks out the service's signals to this connection. The copy's fd
// is read here, off the main thread.
GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_SIGNAL) {
    return message;
  }
  const char* interface = g_dbus_message_get_interface(message);
  const char* path = g_dbus_message_get_path(message);
  if (!interface || !path || !g_str_equal(interface, kInterface) ||
      !g_str_equal(path, kObjectPath)) {
    return message;
  }
  const auto& state = *static_cast<std::shared_ptr<State>*>(data);
  const char* sender = g_dbus_message_get_sender(message);
  const char* destination = g_dbus_message_get_destination(message);
  if (!sender || !destination || state->self != destination) return message;
  {
    std::lock_guard lock(state->mutex);
    if (!state->open) return message;
  }
  try {
    handle(state, sender, message);
  } catch (...) {
    std::fprintf(stderr, "trovik: the extension's results could not be taken\n");
  }
  return message;
}

}  // namespace

ResultsSubscription::ResultsSubscription(GDBusConnection* connection, ResultCallbacks callbacks)
    : state_(std::make_shared<State>()), connection_(G_DBUS_CONNECTION(g_object_ref(connection))) {
  state_->callbacks = std::move(callbacks);
  state_->context = g_main_context_ref_thread_default();
  if (const char* self = g_dbus_connection_get_unique_name(connection)) state_->self = self;
  filter_ = g_dbus_connection_add_filter(
      connection, filter, new std::shared_ptr<State>(state_),
      [](gpointer data) { delete static_cast<std::shared_ptr<State>*>(data); });
  // Who owns the service's name: only its signals count.
  watch_ = g_bus_watch_name_on_connection(
      connection, kBusName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
        (*static_cast<std::shared_ptr<State>*>(data))->service = owner;
      },
      [](GDBusConnection*, const gchar*, gpointer data) {
        (*static_cast<std::shared_ptr<State>*>(data))->service.clear();
      },
      new std::shared_ptr<State>(state_),
      [](gpointer data) { delete static_cast<std::shared_ptr<State>*>(data); });
}

ResultsSubscription::~ResultsSubscription() {
  {
    std::lock_guard lock(state_->mutex);
    state_->open = false;
  }
  g_bus_unwatch_name(watch_);
  g_dbus_connection_remove_filter(connection_, filter_);
  g_object_unref(connection_);
}

}  // namespace trovik_plugin
