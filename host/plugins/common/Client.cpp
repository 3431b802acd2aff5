#include "host/plugins/common/Client.h"

#include <gio/gunixfdlist.h>

#include <cstring>

#include "host/plugins/common/MenuDecoding.h"
#include "host/plugins/common/SelectionCall.h"
#include "protocol/ExtensionWire.h"

namespace trovik_plugin {

namespace wire = trovik_protocol::wire;

Client::Client(ClientOptions options) : options_(std::move(options)) {
  if (options_.connection) connection_ = G_DBUS_CONNECTION(g_object_ref(options_.connection));
  cancellable_ = g_cancellable_new();
}

Client::~Client() {
  failures_.reset();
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
    failures_.reset();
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
  if (!failures_) {
    ResultCallbacks callbacks;
    callbacks.actionFailed = [this](std::uint64_t, const std::string& reason,
                                    const std::string& message) { actionFailed(reason, message); };
    failures_ = std::make_unique<ResultsSubscription>(connection_, std::move(callbacks));
  }
  return connection_;
}

void Client::warmUp() {
  GDBusConnection* bus = connection(nullptr);
  if (!bus) return;
  // Any call starts the service; this one asks nothing of the extension and waits for nothing.
  g_dbus_connection_call(bus, options_.busName.c_str(), kObjectPath,
                         "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kInterface, wire::kPropertyRevision), nullptr,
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
        g_variant_new("(ss)", kInterface, wire::kPropertyRevision), nullptr, G_DBUS_CALL_FLAGS_NONE,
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
  if (!buildMenuCall(kind, paths, target, withSession(context).toVariant(), call, &error)) {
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
  if (const char* problem = target.empty() ? nullptr : trovik_protocol::pathProblem(target)) {
    report("the targeted folder \"" + target + "\" " + problem);
    why = Failure::kRefused;
    return std::nullopt;
  }
  GVariant* parameters = g_variant_ref_sink(wire::GetDeferredMenu::in(
      kind, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, target.data(), target.size(), 1),
      withSession(context).toVariant()));
  std::optional<Menu> menu;
  try {
    menu = ask(kind, wire::GetDeferredMenu::kName, parameters, nullptr, why);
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
      G_VARIANT_TYPE(wire::GetMenu::kOutType), G_DBUS_CALL_FLAGS_NONE, options_.menuDeadlineMs, fds,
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

}  // namespace trovik_plugin
