#include "host/plugins/common/ResultsSubscription.h"

#include <cstdio>
#include <exception>
#include <mutex>
#include <string_view>
#include <variant>

#include "host/plugins/common/PluginTypes.h"
#include "host/protocol/Results.h"
#include "protocol/ExtensionWire.h"

namespace trovik_plugin {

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

// Whether the subscriber takes the signal `member`: one it does not is not even read (a copy's
// memfd may hold gigabytes).
bool subscribed(const ResultCallbacks& c, const char* member) {
  const std::string_view name(member ? member : "");
  if (name == trovik_protocol::wire::ClipboardText::kName)
    return c.clipboardText || c.clipboardShared;
  if (name == trovik_protocol::wire::PrimaryText::kName) return bool(c.primaryShared);
  if (name == trovik_protocol::wire::PanelText::kName) return bool(c.panelText);
  if (name == trovik_protocol::wire::PanelShow::kName) return bool(c.panelShow);
  if (name == trovik_protocol::wire::PanelAlpha::kName) return bool(c.panelAlpha);
  if (name == trovik_protocol::wire::PanelClose::kName) return bool(c.panelClose);
  if (name == trovik_protocol::wire::ActionFailed::kName) return bool(c.actionFailed);
  return false;
}

void handle(const std::shared_ptr<State>& state, const std::string& sender, GDBusMessage* message) {
  if (!subscribed(state->callbacks, g_dbus_message_get_member(message))) return;
  trovik_protocol::Result result;
  std::string problem;
  switch (trovik_protocol::decodeResult(message, result, problem)) {
    case trovik_protocol::Decoded::kNotResult:
      return;
    case trovik_protocol::Decoded::kBad:
      std::fprintf(stderr, "trovik: the extension's results could not be taken: %s\n",
                   problem.c_str());
      return;
    case trovik_protocol::Decoded::kResult:
      break;
  }
  state->post(
      sender,
      [result = std::move(result)](ResultCallbacks& c) {
        if (auto* copy = std::get_if<trovik_protocol::ClipboardText>(&result)) {
          if (c.clipboardShared) {
            c.clipboardShared(copy->action, copy->text);
          } else if (c.clipboardText) {
            c.clipboardText(copy->action, *copy->text);
          }
        } else if (auto* primary = std::get_if<trovik_protocol::PrimaryText>(&result)) {
          if (c.primaryShared) c.primaryShared(primary->action, primary->text);
        } else if (auto* text = std::get_if<trovik_protocol::PanelText>(&result)) {
          if (c.panelText) c.panelText(text->panel, text->role, text->name, text->description);
        } else if (auto* show = std::get_if<trovik_protocol::PanelShow>(&result)) {
          if (c.panelShow) {
            c.panelShow(show->panel, show->png.get(), show->frame.x, show->frame.y,
                        show->frame.width, show->frame.height, show->scale, show->alpha);
          }
        } else if (auto* alpha = std::get_if<trovik_protocol::PanelAlpha>(&result)) {
          if (c.panelAlpha) c.panelAlpha(alpha->panel, alpha->alpha);
        } else if (auto* close = std::get_if<trovik_protocol::PanelClose>(&result)) {
          if (c.panelClose) c.panelClose(close->panel);
        } else if (auto* failed = std::get_if<trovik_protocol::ActionFailed>(&result)) {
          if (c.actionFailed) c.actionFailed(failed->action, failed->reason, failed->message);
        }
      },
      state);
}

// On GDBus's worker thread: picks out the service's signals to this connection. The copy's fd
// is read here, off the main thread.
GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_SIGNAL) {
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
