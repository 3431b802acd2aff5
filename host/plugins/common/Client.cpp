#include "host/plugins/common/Client.h"

#include <gio/gunixfdlist.h>

#include <cstring>

#include "host/plugins/common/MenuTree.h"
#include "host/plugins/common/Selection.h"

namespace trovik_plugin {

namespace {

constexpr const char* kErrorPrefix = "org.trovik.Extension1.Error.";

void titlesOf(const std::vector<MenuItem>& items, std::map<guint32, std::string>& titles) {
  for (const MenuItem& item : items) {
    titles[item.id] = item.title;
    titlesOf(item.children, titles);
  }
}

// Whether an action's call failed because the service does not know its menu: it left (and the
// call may not start another), or the one running now never made the menu.
bool menuForgotten(const GError* error) {
  if (!g_dbus_error_is_remote_error(error)) return failureOf(error) == Failure::kNotRunning;
  gchar* name = g_dbus_error_get_remote_error(error);
  bool unknown = g_strcmp0(name, "org.trovik.Extension1.Error.UnknownMenu") == 0;
  g_free(name);
  return unknown || failureOf(error) == Failure::kNotRunning;
}

}  // namespace

Failure failureOf(const GError* error) {
  if (!error) return Failure::kNone;
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT))
    return Failure::kTimedOut;
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED)) return Failure::kNoBus;
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT)) return Failure::kBadReply;
  if (g_dbus_error_is_remote_error(error)) {
    gchar* name = g_dbus_error_get_remote_error(error);
    std::string remote = name ? name : "";
    g_free(name);
    if (remote == std::string(kErrorPrefix) + "Unavailable") return Failure::kUnavailable;
    if (remote.rfind(kErrorPrefix, 0) == 0) return Failure::kRefused;
    if (remote == "org.freedesktop.DBus.Error.NoReply") return Failure::kDisconnected;
    if (remote == "org.freedesktop.DBus.Error.ServiceUnknown" ||
        remote == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
        remote.rfind("org.freedesktop.DBus.Error.Spawn", 0) == 0)
      return Failure::kNotRunning;
    if (remote == "org.freedesktop.DBus.Error.UnknownMethod") return Failure::kNotKnown;
    if (remote == "org.freedesktop.DBus.Error.InvalidArgs") return Failure::kRefused;
  }
  if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY)) return Failure::kDisconnected;
  if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER))
    return Failure::kNotRunning;
  return Failure::kRefused;
}

Client::Client(ClientOptions options) : options_(std::move(options)) {
  if (options_.connection) connection_ = G_DBUS_CONNECTION(g_object_ref(options_.connection));
  cancellable_ = g_cancellable_new();
}

Client::~Client() {
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  if (connection_) g_object_unref(connection_);
}

// Each distinct message once, until the service answers again. Never throws: it is also called
// from the file manager's main loop.
void Client::report(const std::string& message) noexcept {
  try {
    if (!reported_.insert(message).second) return;
    if (options_.log) {
      options_.log(message);
    } else {
      g_warning("Trovik: %s", message.c_str());
    }
  } catch (...) {
  }
}

GDBusConnection* Client::connection(Failure* failure) {
  if (connection_ && g_dbus_connection_is_closed(connection_) && !options_.connection) {
    g_object_unref(connection_);
    connection_ = nullptr;
  }
  if (!connection_) {
    GError* error = nullptr;
    connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!connection_) {
      report(std::string("no session bus: ") + (error ? error->message : ""));
      if (error) g_error_free(error);
      if (failure) *failure = Failure::kNoBus;
      return nullptr;
    }
  }
  return connection_;
}

void Client::warmUp() {
  GDBusConnection* bus = connection(nullptr);
  if (!bus) return;
  // Any call starts the service; this one asks nothing of the extension and waits for nothing.
  g_dbus_connection_call(bus, options_.busName.c_str(), kObjectPath,
                         "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kInterface, "Revision"), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

void Client::startProbe() {
  if (probing_) return;
  try {
    GDBusConnection* bus = connection(nullptr);
    if (!bus) return;
    probing_ = true;
    // A property answers from the service's main loop: it is free again once this comes back.
    g_dbus_connection_call(
        bus, options_.busName.c_str(), kObjectPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kInterface, "Revision"), nullptr, G_DBUS_CALL_FLAGS_NONE,
        options_.probeTimeoutMs, cancellable_, probeDone, this);
  } catch (...) {
    // Without a probe the back-off would never end: ask the service again next time instead.
    probing_ = false;
    backingOff_ = false;
  }
}

void Client::probeDone(GObject* source, GAsyncResult* result, gpointer data) {
  // Runs from the file manager's main loop: nothing may escape.
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply) g_variant_unref(reply);
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {  // the client is gone
    g_error_free(error);
    return;
  }
  auto* client = static_cast<Client*>(data);
  client->probing_ = false;
  Failure failure = failureOf(error);
  if (error) g_error_free(error);
  if (failure == Failure::kTimedOut) {
    client->startProbe();  // still not answering
    return;
  }
  // It answers, or it is gone (and the next request starts it again).
  client->backingOff_ = false;
}

std::optional<Menu> Client::menu(guint32 kind, const std::vector<std::string>& paths,
                                 const std::string& target, const Context& context,
                                 Failure* failure) {
  Failure ignored;
  Failure& why = failure ? *failure : ignored;
  why = Failure::kNone;
  if (backingOff_) {
    why = Failure::kBackingOff;
    return std::nullopt;
  }
  MenuCall call;
  GError* error = nullptr;
  if (!buildMenuCall(kind, paths, target, context.toVariant(), call, &error)) {
    report(std::string("no menu for this selection: ") + error->message);
    g_error_free(error);
    why = Failure::kRefused;
    return std::nullopt;
  }
  return ask(kind, call.method, call.parameters, call.fds, why);
}

std::optional<Menu> Client::deferredMenu(guint32 kind,
                                         std::shared_ptr<const KeptSelection> selection,
                                         const std::string& target, const Context& context,
                                         Failure* failure) {
  Failure ignored;
  Failure& why = failure ? *failure : ignored;
  why = Failure::kNone;
  if (backingOff_) {
    why = Failure::kBackingOff;
    return std::nullopt;
  }
  if (!target.empty() && (target[0] != '/' || target.find('\0') != std::string::npos)) {
    report("the targeted folder is not an absolute path: \"" + target + "\"");
    why = Failure::kRefused;
    return std::nullopt;
  }
  GVariant* parameters = g_variant_ref_sink(
      g_variant_new("(u@ay@a{sv})", kind,
                    g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, target.data(), target.size(), 1),
                    context.toVariant()));
  std::optional<Menu> menu;
  try {
    menu = ask(kind, "GetDeferredMenu", parameters, nullptr, why);
  } catch (...) {
    g_variant_unref(parameters);
    throw;
  }
  g_variant_unref(parameters);
  if (!menu && why == Failure::kNotKnown) {
    // A service of the interface's first revision (one still running after an upgrade, until it
    // leaves when idle) knows no deferred menus: the menu then carries the paths, made here.
    std::vector<std::string> paths;
    try {
      selection->readOnOwnThread();
      paths = selection->paths();
    } catch (const SelectionProblem& problem) {
      report(std::string("no menu for this selection: ") + problem.what());
      why = Failure::kRefused;
      return std::nullopt;
    }
    return this->menu(kind, paths, target, context, failure);
  }
  if (menu && menu->id != 0) {
    deferred_[menu->id] = std::move(selection);
    Asked& asked = asked_[menu->id];
    asked.kind = kind;
    asked.target = target;
    titlesOf(menu->items, asked.titles);
  }
  return menu;
}

std::optional<Menu> Client::ask(guint32 kind, const char* method, GVariant* parameters,
                                GUnixFDList* fds, Failure& why) {
  GDBusConnection* bus = connection(&why);
  if (!bus) return std::nullopt;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
      bus, options_.busName.c_str(), kObjectPath, kInterface, method, parameters,
      G_VARIANT_TYPE("(ta(uusbsay))"), G_DBUS_CALL_FLAGS_NONE, options_.menuDeadlineMs, fds,
      nullptr, nullptr, &error);
  if (!reply) {
    why = failureOf(error);
    switch (why) {
      case Failure::kTimedOut:
        // Busy, starting or hung: no more waiting until it answers a probe.
        backingOff_ = true;
        startProbe();
        break;
      case Failure::kDisconnected:
        warmUp();  // it went away: start it again before the next menu
        break;
      case Failure::kUnavailable:
      case Failure::kNotRunning:
      case Failure::kRefused:
      case Failure::kBadReply:
        g_dbus_error_strip_remote_error(error);
        report(error->message);
        break;
      default:
        break;
    }
    g_error_free(error);
    return std::nullopt;
  }
  Menu menu;
  bool decoded = decodeMenu(reply, menu, &error);
  g_variant_unref(reply);
  if (!decoded) {
    report(error->message);
    g_error_free(error);
    why = Failure::kBadReply;
    return std::nullopt;
  }
  reported_.clear();  // it answers: a later fault is news again
  auto& latest = latest_[kind];
  if (latest != 0 && latest != menu.id) release(latest);
  latest = menu.id;
  return menu;
}

void Client::activateDone(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  // (Either kind of call: with or without a file descriptor.)
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source),
                                                                    nullptr, result, &error);
  if (reply) g_variant_unref(reply);
  if (!error) return;
  if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    g_dbus_error_strip_remote_error(error);
    try {  // runs from the file manager's main loop: nothing may escape
      static_cast<Client*>(data)->report(std::string("the action failed: ") + error->message);
    } catch (...) {
    }
  }
  g_error_free(error);
}

namespace {

// An action of a deferred menu on its way: made into a call on a worker thread, sent from the
// client's thread.
struct Activation {
  guint64 menu = 0;
  guint32 item = 0;
  GVariant* context = nullptr;  // a full reference
  std::shared_ptr<const KeptSelection> selection;
  Client::ProblemShown shown;  // for a problem of the selection itself
  MenuCall call;
  std::string problem;
  bool selectionProblem = false;
  ~Activation() {
    if (context) g_variant_unref(context);
  }
};

}  // namespace

struct Client::Resend {
  Client* client;
  guint32 item;
  const char* method;
  GVariant* parameters;  // a full reference; its first child is the menu's id
  GUnixFDList* fds;      // a reference, or null
  Asked asked;           // no titles: the menu was not one the client asked for deferred
  bool again;            // sent a second time
  ~Resend() {
    g_variant_unref(parameters);
    if (fds) g_object_unref(fds);
  }
};

void Client::activate(guint64 menuId, guint32 itemId, const Context& context,
                      ProblemShown problem) {
  GDBusConnection* bus = connection(nullptr);
  if (!bus || menuId == 0) return;
  if (auto deferred = deferred_.find(menuId); deferred != deferred_.end()) {
    // The paths are made off this thread, which only reads what the selection must read here and
    // starts the work.
    deferred->second->readOnOwnThread();
    auto* job = new Activation;
    job->menu = menuId;
    job->item = itemId;
    job->context = g_variant_ref_sink(context.toVariant());
    job->selection = deferred->second;
    job->shown = std::move(problem);
    ++building_[menuId];
    GTask* task = g_task_new(nullptr, cancellable_, activationBuilt, this);
    g_task_set_task_data(task, job, [](gpointer data) { delete static_cast<Activation*>(data); });
    g_task_run_in_thread(task, buildActivation);
    g_object_unref(task);
    return;
  }
  // No auto-start: a new service would not know the menu.
  g_dbus_connection_call(bus, options_.busName.c_str(), kObjectPath, kInterface, "Activate",
                         g_variant_new("(tu@a{sv})", menuId, itemId, context.toVariant()),
                         G_VARIANT_TYPE("(t)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, cancellable_,
                         activateDone, this);
}

// On a worker thread: the paths, and the call that carries them.
void Client::buildActivation(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* job = static_cast<Activation*>(data);
  try {
    GError* error = nullptr;
    if (!buildActivationCall(job->menu, job->item, job->selection->paths(),
                             g_variant_ref(job->context), job->call, &error)) {
      job->problem = error ? error->message : "the selection cannot be sent";
      if (error) g_error_free(error);
    }
  } catch (const SelectionProblem& problem) {
    job->problem = problem.what();
    job->selectionProblem = true;
  } catch (const std::exception& error) {
    job->problem = std::string("the selection cannot be sent: ") + error.what();
  } catch (...) {
    job->problem = "the selection cannot be sent";
  }
  job->selection.reset();  // its references may go here, off the file manager's thread
  g_task_return_boolean(task, TRUE);
}

// Back on the client's thread: sends the call, without waiting for its answer.
void Client::activationBuilt(GObject*, GAsyncResult* result, gpointer data) {
  GTask* task = G_TASK(result);
  if (g_cancellable_is_cancelled(g_task_get_cancellable(task))) return;  // the client is gone
  auto* client = static_cast<Client*>(data);
  auto* job = static_cast<Activation*>(g_task_get_task_data(task));
  try {  // runs from the file manager's main loop: nothing may escape
    if (!job->problem.empty()) {
      client->report("the action failed: " + job->problem);
      if (job->selectionProblem && job->shown) job->shown(job->problem);
    } else if (GDBusConnection* bus = client->connection(nullptr)) {
      // What it takes to send it again, should the service have forgotten the menu.
      auto* resend =
          new Resend{client,
                     job->item,
                     job->call.method,
                     g_variant_ref(job->call.parameters),
                     job->call.fds ? G_UNIX_FD_LIST(g_object_ref(job->call.fds)) : nullptr,
                     {},
                     false};
      if (auto asked = client->asked_.find(job->menu); asked != client->asked_.end()) {
        resend->asked = asked->second;
      }
      g_dbus_connection_call_with_unix_fd_list(
          bus, client->options_.busName.c_str(), kObjectPath, kInterface, job->call.method,
          job->call.parameters, G_VARIANT_TYPE("(t)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1,
          job->call.fds, client->cancellable_, deferredActivateDone, resend);
    }
  } catch (...) {
  }
  // A release asked for meanwhile follows the action, on the same connection.
  auto building = client->building_.find(job->menu);
  if (building != client->building_.end() && --building->second == 0) {
    client->building_.erase(building);
    if (client->releaseAfterBuilding_.erase(job->menu) != 0) client->sendRelease(job->menu);
  }
}

void Client::deferredActivateDone(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Resend> resend(static_cast<Resend*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source),
                                                                    nullptr, result, &error);
  if (reply) g_variant_unref(reply);
  if (!error) return;
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {  // the client is gone
    g_error_free(error);
    return;
  }
  const bool forgotten = menuForgotten(error);
  g_dbus_error_strip_remote_error(error);
  std::string message = error->message;
  g_error_free(error);
  try {  // runs from the file manager's main loop: nothing may escape
    if (forgotten && !resend->again && !resend->asked.titles.empty()) {
      resend->client->askAgain(resend.release());
    } else {
      resend->client->report("the action failed: " + message);
    }
  } catch (...) {
  }
}

// The same menu asked for anew (the service started again if it left), then the action sent with
// the same selection on it, if the item is still there under its title, and that menu released
// after it.
void Client::askAgain(Resend* resend) {
  GDBusConnection* bus = connection(nullptr);
  if (!bus) {
    report("the action failed: no session bus");
    delete resend;
    return;
  }
  const std::string& target = resend->asked.target;
  // The action's own context (its last argument).
  GVariant* context =
      g_variant_get_child_value(resend->parameters, g_variant_n_children(resend->parameters) - 1);
  GVariant* parameters = g_variant_new(
      "(u@ay@a{sv})", resend->asked.kind,
      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, target.data(), target.size(), 1), context);
  g_variant_unref(context);
  g_dbus_connection_call(
      bus, options_.busName.c_str(), kObjectPath, kInterface, "GetDeferredMenu", parameters,
      G_VARIANT_TYPE("(ta(uusbsay))"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable_,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Resend> resend(static_cast<Resend*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (!reply && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
          g_error_free(error);
          return;
        }
        Client* client = resend->client;
        try {  // runs from the file manager's main loop: nothing may escape
          Menu menu;
          bool decoded = reply && decodeMenu(reply, menu, &error);
          if (reply) g_variant_unref(reply);
          if (!decoded) {
            g_dbus_error_strip_remote_error(error);
            client->report(std::string("the action failed: ") + error->message);
            g_error_free(error);
            return;
          }
          std::map<guint32, std::string> titles;
          titlesOf(menu.items, titles);
          auto now = titles.find(resend->item);
          auto then = resend->asked.titles.find(resend->item);
          if (menu.id == 0 || now == titles.end() || then == resend->asked.titles.end() ||
              now->second != then->second) {
            client->report("the action failed: its menu is not what it was");
            if (menu.id != 0) client->sendRelease(menu.id);
            return;
          }
          // The call as it was, on the new menu.
          const gsize count = g_variant_n_children(resend->parameters);
          std::vector<GVariant*> children{g_variant_new_uint64(menu.id)};
          for (gsize i = 1; i < count; ++i) {
            children.push_back(g_variant_get_child_value(resend->parameters, i));
          }
          GVariant* call =
              g_variant_ref_sink(g_variant_new_tuple(children.data(), children.size()));
          for (gsize i = 1; i < count; ++i) g_variant_unref(children[i]);
          resend->again = true;
          GDBusConnection* bus = client->connection(nullptr);
          if (bus) {
            const char* method = resend->method;
            GUnixFDList* fds = resend->fds;
            g_dbus_connection_call_with_unix_fd_list(
                bus, client->options_.busName.c_str(), kObjectPath, kInterface, method, call,
                G_VARIANT_TYPE("(t)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, fds,
                client->cancellable_, deferredActivateDone, resend.release());
            // After the action, on the same connection.
            client->sendRelease(menu.id);
          }
          g_variant_unref(call);
        } catch (...) {
        }
      },
      resend);
}

void Client::release(guint64 menuId) {
  asked_.erase(menuId);
  if (auto kept = deferred_.find(menuId); kept != deferred_.end()) {
    std::shared_ptr<const KeptSelection> selection = std::move(kept->second);
    deferred_.erase(kept);
    releaseElsewhere(std::move(selection));
  }
  if (building_.count(menuId) != 0) {
    releaseAfterBuilding_.insert(menuId);
    return;
  }
  sendRelease(menuId);
}

void Client::sendRelease(guint64 menuId) {
  GDBusConnection* bus = connection(nullptr);
  if (!bus || menuId == 0) return;
  g_dbus_connection_call(bus, options_.busName.c_str(), kObjectPath, kInterface, "ReleaseMenu",
                         g_variant_new("(t)", menuId), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1,
                         nullptr, nullptr, nullptr);
}

}  // namespace trovik_plugin
