/*
 * Serves the extension's menus and actions on the bus. Calls arrive on the main loop, where they
 * are decoded and checked; the extension is asked for menus and handed actions on a worker, and
 * what follows is posted back to the main loop. A menu with entries is kept under its caller's
 * name and an id, and a later activation looks its item up with both. Each request taken on is
 * announced to idle_ with requestQueued() and must be matched by one requestDone() on every path.
 * run() sets up and tears down around the loop, which leave() ends.
 */
#include "host/service/ExtensionService.h"

#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>

#include "host/protocol/Names.h"
#include "host/service/CallerResults.h"
#include "host/service/MenuEncoding.h"
#include "host/service/ReceivedSelection.h"
#include "host/service/RequestError.h"
#include "host/service/RequestLanguages.h"
#include "host/service/RequestParsing.h"
#include "protocol/ExtensionInterface.h"
#include "protocol/ExtensionWire.h"

namespace wire = trovik_protocol::wire;

namespace {

// Also the highest kind there is: getMenu() uses it as its upper bound, so a kind added above it
// needs that check changed too.
constexpr long kToolbarKind = 3;
// How long a leaving service waits for its desktop helpers to take the results sent to them.
constexpr int kHelperFlushTimeoutMs = 30000;

// The reply uses up one reference to the invocation. Whoever took a reference of its own still has
// to drop it afterwards.
void returnError(GDBusMethodInvocation* invocation, const RequestError& error) {
  g_dbus_method_invocation_return_dbus_error(invocation, error.name(), error.what());
}

// For checks made while onMethodCall() is still on the stack, since its handler turns the throw
// into the reply. Call it before requestQueued(): a throw after that would leave the request
// without its requestDone().
[[noreturn]] void invalid(const std::string& message) {
  throw RequestError(RequestError::InvalidArgument, message);
}

// The name under which a caller's menus are kept and found. A message without a sender gives an
// empty string, as a std::string cannot be made from null.
std::string senderOf(GDBusMethodInvocation* invocation) {
  const char* sender = g_dbus_method_invocation_get_sender(invocation);
  return sender ? sender : "";
}

}  // namespace

// A menu request on its way through the worker and back.
struct ExtensionService::MenuJob {
  // A reference of the job's own, beside the one the reply uses up. Null once finishMenu() has
  // answered with a menu.
  GDBusMethodInvocation* invocation = nullptr;
  std::string caller;
  long kind = 0;
  double scale = 1;
  bool deferred = false;  // no selection: it comes with the action
  ReceivedPaths paths;
  std::string target;
  // Where a toolbar copy's results go.
  ActionTarget results;
  std::optional<std::vector<std::string>> languages;  // the caller's
  remote_backend::CallerPlace place;
  // Whether the caller said which modifier keys its click had: a toolbar click made from the
  // keyboard (a chord that stands for an Option-click, say) has its own, not the keyboard's now.
  bool callerModifiers = false;
  // The outcome.
  std::optional<RequestError> error;
  // What the menu was made for. It is stored with the menu, so that Activate hands the extension
  // the same selection and folder again.
  std::shared_ptr<const FIFinderSyncRequest> request;
  std::vector<MenuEntry> entries;

  // Drops the job's reference where finishMenu() returns early with an error; after a normal
  // answer the pointer is already null.
  ~MenuJob() {
    if (invocation) g_object_unref(invocation);
  }
};

ExtensionService::ExtensionService(ServiceOptions options)
    : options_(std::move(options)),
      actions_(options_.desktopProgram),
      idle_(options_.idleSeconds, [this] { leave(); }),
      extension_(options_.bundlePath) {
  // Runs the default main context, the one the signal sources in run() are attached to.
  loop_ = g_main_loop_new(nullptr, FALSE);
}

// The name goes first, so that no new call is addressed to an object about to vanish, and the
// connection last, because the other two steps need it. After leave() the name's id is 0 and that
// step is skipped.
ExtensionService::~ExtensionService() {
  if (ownerId_) g_bus_unown_name(ownerId_);
  if (objectId_) g_dbus_connection_unregister_object(connection_, objectId_);
  if (connection_) g_object_unref(connection_);
  g_main_loop_unref(loop_);
}

int ExtensionService::run() {
  GError* error = nullptr;
  // The bus that started us, or the session bus when started by hand.
  connection_ = g_bus_get_sync(
      g_getenv("DBUS_STARTER_ADDRESS") ? G_BUS_TYPE_STARTER : G_BUS_TYPE_SESSION, nullptr, &error);
  if (!connection_) {
    g_printerr("trovik-extension: no session bus: %s\n", error->message);
    g_error_free(error);
    return 1;
  }
  menus_.setConnection(connection_);
  actions_.setConnection(connection_);
  static const GDBusInterfaceVTable vtable = {onMethodCall, onGetProperty, nullptr, {}};
  // The registration holds a bare pointer to this service, so the object must be unregistered
  // before the service is gone; the destructor does that.
  objectId_ = g_dbus_connection_register_object(
      connection_, trovik_protocol::kObjectPath,
      const_cast<GDBusInterfaceInfo*>(&org_trovik_extension1_interface), &vtable, this, nullptr,
      &error);
  if (!objectId_) {
    g_printerr("trovik-extension: cannot serve %s: %s\n", trovik_protocol::kObjectPath,
               error->message);
    g_error_free(error);
    return 1;
  }
  // The object is in place before the name is ours: a call that activated us finds it.
  ownerId_ = g_bus_own_name_on_connection(
      connection_, trovik_protocol::kBusName, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, nullptr,
      [](GDBusConnection*, const char* name, gpointer data) {
        auto* self = static_cast<ExtensionService*>(data);
        g_printerr("trovik-extension: the bus name %s is not ours (another instance runs?)\n",
                   name);
        // The name is not queued for, so one held elsewhere is refused at once. Quitting the loop,
        // rather than exiting here, lets run() go through its usual teardown and return 1.
        self->status_ = 1;
        g_main_loop_quit(self->loop_);
      },
      this, nullptr);

  // The source stays installed after a signal, so the g_source_remove() calls below still find it.
  // A second signal only runs leave() again, which does no harm as the name's id is 0 by then.
  auto stop = [](gpointer data) -> gboolean {
    static_cast<ExtensionService*>(data)->leave();
    return G_SOURCE_CONTINUE;
  };
  guint term = g_unix_signal_add(SIGTERM, stop, this);
  guint interrupt = g_unix_signal_add(SIGINT, stop, this);
  idle_.start();
  g_main_loop_run(loop_);
  idle_.stop();
  g_source_remove(term);
  g_source_remove(interrupt);
  // GDBus writes from a thread of its own; without this wait, replies still in its queue could be
  // lost when the process ends.
  g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
  // What a helper has not read yet (it may be stopped, or slow) is written before we go: the
  // last copy is the one it keeps.
  actions_.flush(kHelperFlushTimeoutMs);
  return status_;
}

// --- Calls ---

void ExtensionService::onMethodCall(GDBusConnection*, const char*, const char*, const char*,
                                    const char* method, GVariant* parameters,
                                    GDBusMethodInvocation* invocation, gpointer self) {
  auto* service = static_cast<ExtensionService*>(self);
  // Noted before the call is even read, so a call that ends up refused counts as activity too.
  service->idle_.activity();
  // The callers of this function are C frames of GDBus, which no exception may cross.
  try {
    service->dispatch(method, parameters, invocation);
  } catch (const RequestError& error) {
    returnError(invocation, error);
  } catch (const std::exception& error) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                               error.what());
  }
}

// GDBus expects either a value or an error that is set, so the null return must come with
// g_set_error().
GVariant* ExtensionService::onGetProperty(GDBusConnection*, const char*, const char*, const char*,
                                          const char* property, GError** error, gpointer) {
  if (std::strcmp(property, wire::kPropertyRevision) == 0) {
    return g_variant_new_uint32(trovik_protocol::kRevision);
  }
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return nullptr;
}

// Each reader says whether the method is one of its own and fills in its request if so. An action
// request covers both activation calls, which withSelection tells apart.
void ExtensionService::dispatch(const char* method, GVariant* parameters,
                                GDBusMethodInvocation* invocation) {
  MenuRequest menu;
  ActionRequest action;
  if (readMenuRequest(method, parameters, menu)) {
    getMenu(std::move(menu), invocation);
  } else if (readActionRequest(method, parameters, action)) {
    if (action.withSelection) {
      activateWithSelection(std::move(action), invocation);
    } else {
      activate(std::move(action), invocation);
    }
  } else if (std::strcmp(method, wire::ReleaseMenu::kName) == 0) {
    releaseMenu(parameters, invocation);
  } else {
    g_dbus_method_invocation_return_dbus_error(invocation,
                                               "org.freedesktop.DBus.Error.UnknownMethod",
                                               (std::string("no method ") + method).c_str());
  }
}

// Everything that can be refused is checked first, while a throw still reaches the caller. A menu
// of kind 0 to 2 then goes straight to the worker; the toolbar item first gets an action target
// and a place.
void ExtensionService::getMenu(MenuRequest request, GDBusMethodInvocation* invocation) {
  auto job = std::make_unique<MenuJob>();
  job->place = caller_results::placeOf(request.context);
  job->callerModifiers = request.context.modifiers.has_value();
  const guint32 kind = request.kind;
  // The kind is unsigned, so one comparison bounds it: 3 passes, 4 is refused.
  if (kind > kToolbarKind) invalid("no menu kind " + std::to_string(kind) + " (kinds are 0 to 3)");
  if (request.deferred && kind == kToolbarKind) {
    invalid("the toolbar item (kind 3) copies at once: its selection comes with GetMenu");
  }
  job->caller = senderOf(invocation);
  // Only takes the selection over from the message; reading it is left to paths.read() on the
  // worker, so a long one does not hold up the main loop.
  if (request.fromFd) request.paths.receive(invocation);
  if (!request.target.empty()) (void)targetFromBytes(request.target);  // checked now, made later
  job->kind = kind;
  job->scale = request.context.scale.value_or(1);
  job->deferred = request.deferred;
  job->languages = request.context.languages;
  job->paths = std::move(request.paths);
  job->target = std::move(request.target);
  job->invocation = G_DBUS_METHOD_INVOCATION(g_object_ref(invocation));
  idle_.requestQueued();
  // A raw pointer, because build is copied into the toolbar's callback and a lambda holding a
  // unique_ptr cannot be copied. Nothing frees the job until the worker step takes it back, so
  // build must be called exactly once on each path.
  auto* held = job.release();
  auto build = [this, held](remote_backend::CallerPlace place) {
    // Saved before the place is overwritten. For a toolbar click the new place may carry other
    // modifier keys, and those the caller stated win.
    const NSEventModifierFlags callers = held->place.modifiers;
    held->place = std::move(place);
    if (held->callerModifiers) held->place.modifiers = callers;
    worker_.post([this, held] {
      std::unique_ptr<MenuJob> job(held);
      buildMenu(*job);
      auto* done = job.release();
      runOnMainContext([this, done] { finishMenu(std::unique_ptr<MenuJob>(done)); });
    });
  };
  if (kind != kToolbarKind) {
    // Menus never wait for the desktop.
    build(held->place);
    return;
  }
  // The toolbar item copies at once: its results need somewhere to go, and a place.
  actions_.withAction(held->caller, request.context, [this, held, build](ActionTarget target) {
    held->results = std::move(target);
    if (held->results.failure) {
      build(held->place);  // its empty menu answers, and the caller is told why
    } else {
      actions_.whenPlaced(held->results, held->place, build);
    }
  });
}

// Runs on the worker. No exception leaves it: each becomes job.error, so finishMenu() still gets
// to answer the caller and report the request done.
void ExtensionService::buildMenu(MenuJob& job) {
  try {
    RequestLanguages languages(job.languages);
    auto request = std::make_shared<FIFinderSyncRequest>();
    // A deferred menu is made with the selection left empty; the extension has only the targeted
    // folder to go by.
    if (!job.deferred) request->selectedItemURLs = job.paths.read();
    request->targetedURL = targetFromBytes(job.target);
    const ExtensionHost& host = extension_.host();
    std::shared_ptr<NSMenu> menu;
    if (job.results.failure) {
      // The toolbar's copy cannot be done: its empty menu answers, and the caller is told why.
    } else if (job.results.sink) {
      remote_backend::ActionScope results(job.results.sink, job.place);
      menu = host.menu(job.kind, *request);
      results.finish();
    } else {
      menu = host.menu(job.kind, *request);
    }
    // The toolbar's menu is never flattened. Its entries stay empty, so finishMenu() stores
    // nothing and answers with menu id 0.
    if (menu && job.kind != kToolbarKind) job.entries = flattenMenu(*menu, job.scale);
    job.request = std::move(request);
  } catch (const RequestError& error) {
    // Caught apart from the rest to keep its own error name; other exceptions are reported as
    // Unavailable.
    job.error = error;
  } catch (const std::exception& error) {
    job.error = RequestError(RequestError::Unavailable,
                             std::string("the extension failed to make the menu: ") + error.what());
  } catch (...) {
    job.error = RequestError(RequestError::Unavailable, "the extension failed to make the menu");
  }
}

void ExtensionService::finishMenu(std::unique_ptr<MenuJob> job) {
  // Comes before the error branch, so that both ways out are counted.
  idle_.requestDone();
  if (job->error) {
    returnError(job->invocation, *job->error);
    return;
  }
  GVariant* items = encodeMenuEntries(job->entries);
  // Stays 0 when there are no entries: nothing was kept, so there is nothing to activate or
  // release.
  std::uint64_t menuId = 0;
  if (!job->entries.empty()) {
    StoredMenu menu;
    menu.kind = job->kind;
    menu.request = job->request;
    menu.deferred = job->deferred;
    for (const MenuEntry& entry : job->entries) menu.items.push_back(entry.item);
    menuId = menus_.keep(job->caller, std::move(menu));
  }
  g_dbus_method_invocation_return_value(job->invocation, wire::GetMenu::out(menuId, items));
  // The reply has used up the call's reference and this drops the job's; the null below keeps the
  // destructor from dropping it twice.
  g_object_unref(job->invocation);
  job->invocation = nullptr;
  // After the reply, so that the caller has its empty menu before it hears of the failure.
  if (job->results.failure) actions_.failed(job->results);
}

void ExtensionService::activate(ActionRequest request, GDBusMethodInvocation* invocation) {
  const remote_backend::CallerPlace place = caller_results::placeOf(request.context);
  const std::string caller = senderOf(invocation);
  const auto [menu, item] = menus_.item(caller, request.menuId, request.itemId);
  if (menu->deferred) {
    invalid("menu " + std::to_string(request.menuId) +
            " was made for a selection to come: its items take ActivateWithSelection");
  }
  // The service stays while the action waits for its desktop and its place.
  idle_.requestQueued();
  // The callback holds the item and the request themselves, not the menu, so a ReleaseMenu that
  // comes before the action runs does not take them away.
  actions_.withAction(
      caller, request.context,
      [this, invocation, item = item, request = menu->request, place](ActionTarget target) {
        // Answered before the action is posted to the worker, so the caller does not wait for the
        // extension to finish.
        g_dbus_method_invocation_return_value(invocation, wire::Activate::out(target.id));
        if (target.failure) {
          // Accepted, and it cannot be done: the caller hears why, after the action's id.
          actions_.failed(target);
          idle_.requestDone();
          return;
        }
        actions_.whenPlaced(target, place,
                            [this, item, request, target](remote_backend::CallerPlace at) {
                              worker_.post([this, item, request, target, at] {
                                deliver(item, *request, target, at);
                                // Reached even when the action fails, since deliver() catches what
                                // the extension throws. Posted back because idle_ is used on the
                                // main loop.
                                runOnMainContext([this] { idle_.requestDone(); });
                              });
                            });
      });
}

// A deferred menu's action: the selection is checked and read on the worker (a million paths
// take a while), the caller is answered from the main loop, then the action goes to the extension
// on the worker with that selection and the menu's targeted folder.
void ExtensionService::activateWithSelection(ActionRequest request,
                                             GDBusMethodInvocation* invocation) {
  const remote_backend::CallerPlace place = caller_results::placeOf(request.context);
  const std::string caller = senderOf(invocation);
  const auto [menu, item] = menus_.item(caller, request.menuId, request.itemId);
  if (!menu->deferred) {
    invalid("menu " + std::to_string(request.menuId) +
            " was made for its own selection: its items take Activate");
  }
  // After the check on the menu, so a call refused for the wrong kind of menu leaves its
  // descriptor alone.
  if (request.fromFd) request.paths.receive(invocation);
  idle_.requestQueued();
  auto proceed = [this, invocation, item = item, target = menu->request->targetedURL,
                  paths = std::move(request.paths), place](ActionTarget results) {
    if (results.failure) {
      g_dbus_method_invocation_return_value(invocation, wire::Activate::out(results.id));
      actions_.failed(results);
      idle_.requestDone();
      return;
    }
    // The answer is given later, in a callback posted from the worker; this extra reference is
    // dropped there, after the reply has used up the other.
    auto* answer = G_DBUS_METHOD_INVOCATION(g_object_ref(invocation));
    auto action = [this, item, target, paths, results, answer](remote_backend::CallerPlace at) {
      worker_.post([this, item, target, paths, results, at, answer] {
        // A fresh request for each activation: the stored one is shared with the menu and must
        // stay without a selection, so that its items can be used again with another.
        auto request = std::make_shared<FIFinderSyncRequest>();
        request->targetedURL = target;
        std::optional<RequestError> refused;
        try {
          request->selectedItemURLs = paths.read();
        } catch (const RequestError& error) {
          refused = error;
        } catch (const std::exception& error) {
          refused = RequestError(RequestError::InvalidArgument, error.what());
        }
        // Posted ahead of the action itself, so the caller's answer depends on whether the
        // selection could be read and not on how the action ends.
        runOnMainContext([answer, refused, actionId = results.id] {
          if (refused) {
            returnError(answer, *refused);
          } else {
            g_dbus_method_invocation_return_value(answer, wire::Activate::out(actionId));
          }
          g_object_unref(answer);
        });
        if (!refused) deliver(item, *request, results, at);
        runOnMainContext([this] { idle_.requestDone(); });
      });
    };
    actions_.whenPlaced(results, place, action);
  };
  actions_.withAction(caller, request.context, std::move(proceed));
}

// Runs on the worker for both kinds of activation. finish() is reached only when the extension
// returns normally; a throw skips it and goes on to report the failure.
void ExtensionService::deliver(const std::shared_ptr<NSMenuItem>& item,
                               const FIFinderSyncRequest& request, const ActionTarget& target,
                               const remote_backend::CallerPlace& place) {
  std::string failure;
  try {
    RequestLanguages languages(target.languages);
    remote_backend::ActionScope results(target.sink, place);
    extension_.host().deliver(item, request);
    results.finish();
    return;
  } catch (const std::exception& error) {
    failure = error.what();
  } catch (...) {
    failure = "unknown error";
  }
  g_printerr("trovik-extension: the action failed: %s\n", failure.c_str());
  // Unwinding has already ended the action's scope here. This call is made on the worker while the
  // others are made on the main loop, so failed() has to work from both.
  actions_.failed(target, trovik_protocol::kFailed);
}

void ExtensionService::releaseMenu(GVariant* parameters, GDBusMethodInvocation* invocation) {
  guint64 menuId = 0;
  wire::ReleaseMenu::readIn(parameters, &menuId);
  // Released under the sender's own name, as it was kept, so the id alone is not enough to name a
  // menu.
  menus_.release(senderOf(invocation), menuId);
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

void ExtensionService::leave() {
  // A copy on the CLIPBOARD stays with the desktop helper, which outlives us.
  // New calls go to a new instance from now on.
  if (ownerId_) g_bus_unown_name(ownerId_);
  // Lets leave() run again, on a second signal for instance, and keeps the destructor from giving
  // the name up twice.
  ownerId_ = 0;
  g_main_loop_quit(loop_);
}
