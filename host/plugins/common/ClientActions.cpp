// The client's actions: an item's Activate (sent without waiting), a deferred menu's action whose
// paths are made on a worker thread and sent from the client's thread, and the releases that
// follow them.
#include <gio/gunixfdlist.h>

#include <vector>

#include "host/plugins/common/Client.h"
#include "host/plugins/common/MenuDecoding.h"
#include "host/plugins/common/SelectionCall.h"
#include "host/protocol/Names.h"
#include "protocol/ExtensionWire.h"

namespace trovik_plugin {

namespace wire = trovik_protocol::wire;

void titlesOf(const std::vector<MenuItem>& items, std::map<guint32, std::string>& titles) {
  for (const MenuItem& item : items) {
    titles[item.id] = item.title;
    titlesOf(item.children, titles);
  }
}

namespace {

// Whether an action's call failed because the service does not know its menu: it left (and the
// call may not start another), or the one running now never made the menu.
bool menuForgotten(const GError* error) {
  if (!g_dbus_error_is_remote_error(error)) return failureOf(error) == Failure::kNotRunning;
  gchar* name = g_dbus_error_get_remote_error(error);
  bool unknown = g_strcmp0(name, trovik_protocol::kUnknownMenu) == 0;
  g_free(name);
  return unknown || failureOf(error) == Failure::kNotRunning;
}

}  // namespace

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

// What it takes to send a deferred menu's action again, should the service have forgotten the
// menu.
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
    job->context = g_variant_ref_sink(withSession(context).toVariant());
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
  g_dbus_connection_call(bus, options_.busName.c_str(), kObjectPath, kInterface,
                         wire::Activate::kName,
                         wire::Activate::in(menuId, itemId, withSession(context).toVariant()),
                         G_VARIANT_TYPE(wire::Activate::kOutType), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                         -1, cancellable_, activateDone, this);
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
          job->call.parameters, G_VARIANT_TYPE(wire::ActivateWithSelection::kOutType),
          G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, job->call.fds, client->cancellable_,
          deferredActivateDone, resend);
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
  GVariant* parameters = wire::GetDeferredMenu::in(
      resend->asked.kind,
      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, target.data(), target.size(), 1), context);
  g_variant_unref(context);
  g_dbus_connection_call(
      bus, options_.busName.c_str(), kObjectPath, kInterface, wire::GetDeferredMenu::kName,
      parameters, G_VARIANT_TYPE(wire::GetDeferredMenu::kOutType), G_DBUS_CALL_FLAGS_NONE, -1,
      cancellable_,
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
          if (GDBusConnection* bus = client->connection(nullptr)) {
            const char* method = resend->method;
            GUnixFDList* fds = resend->fds;
            g_dbus_connection_call_with_unix_fd_list(
                bus, client->options_.busName.c_str(), kObjectPath, kInterface, method, call,
                G_VARIANT_TYPE(wire::ActivateWithSelection::kOutType),
                G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, fds, client->cancellable_,
                deferredActivateDone, resend.release());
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
  g_dbus_connection_call(bus, options_.busName.c_str(), kObjectPath, kInterface,
                         wire::ReleaseMenu::kName, wire::ReleaseMenu::in(menuId), nullptr,
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
}

}  // namespace trovik_plugin
