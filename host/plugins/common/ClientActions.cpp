// The client's actions: an item's Activate (sent without waiting), a deferred menu's action whose
// paths are made on a worker thread and sent from the client's thread, and the releases that
// follow them.
#include <gio/gunixfdlist.h>

#include "host/plugins/common/Client.h"
#include "host/plugins/common/SelectionCall.h"
#include "protocol/ExtensionWire.h"

namespace trovik_plugin {

namespace wire = trovik_protocol::wire;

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
      g_dbus_connection_call_with_unix_fd_list(
          bus, client->options_.busName.c_str(), kObjectPath, kInterface, job->call.method,
          job->call.parameters, G_VARIANT_TYPE(wire::ActivateWithSelection::kOutType),
          G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, job->call.fds, client->cancellable_, activateDone,
          client);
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

void Client::release(guint64 menuId) {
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
