#include "host/service/ExtensionService.h"

#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>

#include "host/service/CallerResults.h"
#include "host/service/MenuTree.h"
#include "host/service/RequestContext.h"
#include "host/service/RequestError.h"
#include "host/service/Selection.h"
#include "platform/dispatch/Dispatch.h"
#include "service/ExtensionInterface.h"

namespace {

constexpr char kBusName[] = "org.trovik.Extension";
constexpr char kObjectPath[] = "/org/trovik/Extension";
constexpr std::uint32_t kRevision = 2;
constexpr long kToolbarKind = 3;
// How long a leaving service waits for its desktop helper to take the results sent to it.
constexpr int kHelperFlushTimeoutMs = 30000;

void returnError(GDBusMethodInvocation* invocation, const RequestError& error) {
  g_dbus_method_invocation_return_dbus_error(invocation, error.name(), error.what());
}

[[noreturn]] void invalid(const std::string& message) {
  throw RequestError(RequestError::InvalidArgument, message);
}

// The selection's memfd that came with the call as its descriptor number `handle`: a descriptor of
// the service's own, for it to close. Throws RequestError when the message carries none there.
int receivedSelectionFd(GDBusMethodInvocation* invocation, gint32 handle) {
  GUnixFDList* fds =
      g_dbus_message_get_unix_fd_list(g_dbus_method_invocation_get_message(invocation));
  int fd = fds && handle >= 0 && handle < g_unix_fd_list_get_length(fds)
               ? g_unix_fd_list_get(fds, handle, nullptr)
               : -1;
  if (fd < 0) invalid("the selection's file descriptor did not come with the call");
  return fd;
}

std::string_view bytesOf(GVariant* ay) {
  gsize length = 0;
  const void* data = g_variant_get_fixed_array(ay, &length, 1);
  return {static_cast<const char*>(data), data ? length : 0};
}

// Titles travel as D-Bus strings, which must be UTF-8.
std::string validUTF8(const std::string& text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  gchar* made = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string valid = made;
  g_free(made);
  return valid;
}

}  // namespace

// A menu request on its way through the worker and back.
struct ExtensionService::MenuJob {
  GDBusMethodInvocation* invocation = nullptr;
  std::string caller;
  long kind = 0;
  double scale = 1;
  GVariant* paths = nullptr;  // "aay", or
  int fd = -1;                // the memfd, with its size and count
  std::size_t fdSize = 0;
  std::uint32_t count = 0;
  std::string target;
  // Where a toolbar copy's results go.
  ActionTarget results;
  remote_backend::CallerPlace place;
  // Whether the caller said which modifier keys its click had: a toolbar click made from the
  // keyboard (a chord that stands for an Option-click, say) has its own, not the keyboard's now.
  bool callerModifiers = false;
  // The outcome.
  std::optional<RequestError> error;
  std::shared_ptr<const FIFinderSyncRequest> request;
  std::vector<MenuEntry> entries;
  bool deferred = false;  // no selection: it comes with the action

  ~MenuJob() {
    if (paths) g_variant_unref(paths);
    if (fd >= 0) close(fd);
    if (invocation) g_object_unref(invocation);
  }
};

ExtensionService::ExtensionService(ServiceOptions options)
    : options_(std::move(options)), desktop_(options_.desktopProgram) {
  loop_ = g_main_loop_new(nullptr, FALSE);
  lastActivity_ = g_get_monotonic_time();
  // The panels the extension shows, so that the service stays while one is up.
  NSWindow::setOrderFrontObserver(
      [this](const std::shared_ptr<NSWindow>& window) { windows_.push_back(window); });
}

ExtensionService::~ExtensionService() {
  NSWindow::setOrderFrontObserver(nullptr);
  for (auto& [name, caller] : callers_) {
    if (caller.watch) g_bus_unwatch_name(caller.watch);
  }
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
  static const GDBusInterfaceVTable vtable = {onMethodCall, onGetProperty, nullptr, {}};
  objectId_ = g_dbus_connection_register_object(
      connection_, kObjectPath, const_cast<GDBusInterfaceInfo*>(&org_trovik_extension1_interface),
      &vtable, this, nullptr, &error);
  if (!objectId_) {
    g_printerr("trovik-extension: cannot serve %s: %s\n", kObjectPath, error->message);
    g_error_free(error);
    return 1;
  }
  // The object is in place before the name is ours: a call that activated us finds it.
  ownerId_ = g_bus_own_name_on_connection(
      connection_, kBusName, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, nullptr,
      [](GDBusConnection*, const char* name, gpointer data) {
        auto* self = static_cast<ExtensionService*>(data);
        g_printerr("trovik-extension: the bus name %s is not ours (another instance runs?)\n",
                   name);
        self->status_ = 1;
        g_main_loop_quit(self->loop_);
      },
      this, nullptr);

  auto stop = [](gpointer data) -> gboolean {
    static_cast<ExtensionService*>(data)->leave();
    return G_SOURCE_CONTINUE;
  };
  guint term = g_unix_signal_add(SIGTERM, stop, this);
  guint interrupt = g_unix_signal_add(SIGINT, stop, this);
  guint idle = 0;
  if (options_.idleSeconds > 0) {
    guint interval = static_cast<guint>(std::clamp(options_.idleSeconds * 250, 20.0, 1000.0));
    idle = g_timeout_add(
        interval,
        [](gpointer data) -> gboolean {
          static_cast<ExtensionService*>(data)->checkIdle();
          return G_SOURCE_CONTINUE;
        },
        this);
  }
  g_main_loop_run(loop_);
  if (idle) g_source_remove(idle);
  g_source_remove(term);
  g_source_remove(interrupt);
  g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
  // What the helper has not read yet (it may be stopped, or slow) is written before we go: the
  // last copy is the one it keeps.
  desktop_.flush(kHelperFlushTimeoutMs);
  return status_;
}

// --- Calls ---

void ExtensionService::onMethodCall(GDBusConnection*, const char*, const char*, const char*,
                                    const char* method, GVariant* parameters,
                                    GDBusMethodInvocation* invocation, gpointer self) {
  auto* service = static_cast<ExtensionService*>(self);
  service->lastActivity_ = g_get_monotonic_time();
  try {
    service->dispatch(method, parameters, invocation);
  } catch (const RequestError& error) {
    returnError(invocation, error);
  } catch (const std::exception& error) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                               error.what());
  }
}

GVariant* ExtensionService::onGetProperty(GDBusConnection*, const char*, const char*, const char*,
                                          const char* property, GError** error, gpointer) {
  if (std::string_view(property) == "Revision") return g_variant_new_uint32(kRevision);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return nullptr;
}

void ExtensionService::dispatch(const std::string& method, GVariant* parameters,
                                GDBusMethodInvocation* invocation) {
  if (method == "GetMenu") {
    getMenu(parameters, invocation, SelectionIn::kList);
  } else if (method == "GetMenuFromFd") {
    getMenu(parameters, invocation, SelectionIn::kFd);
  } else if (method == "GetDeferredMenu") {
    getMenu(parameters, invocation, SelectionIn::kNone);
  } else if (method == "Activate") {
    activate(parameters, invocation);
  } else if (method == "ActivateWithSelection") {
    activateWithSelection(parameters, invocation, false);
  } else if (method == "ActivateWithSelectionFromFd") {
    activateWithSelection(parameters, invocation, true);
  } else if (method == "ReleaseMenu") {
    releaseMenu(parameters, invocation);
  } else {
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.DBus.Error.UnknownMethod", ("no method " + method).c_str());
  }
}

void ExtensionService::getMenu(GVariant* parameters, GDBusMethodInvocation* invocation,
                               SelectionIn selection) {
  const bool fromFd = selection == SelectionIn::kFd;
  auto job = std::make_unique<MenuJob>();
  GVariant* target = nullptr;
  GVariant* context = nullptr;
  guint32 kind = 0;
  gint32 handle = -1;
  if (fromFd) {
    g_variant_get(parameters, "(uhu@ay@a{sv})", &kind, &handle, &job->count, &target, &context);
  } else if (selection == SelectionIn::kList) {
    g_variant_get(parameters, "(u@aay@ay@a{sv})", &kind, &job->paths, &target, &context);
  } else {
    g_variant_get(parameters, "(u@ay@a{sv})", &kind, &target, &context);
    job->deferred = true;
  }
  job->target = std::string(bytesOf(target));
  g_variant_unref(target);
  RequestContext parsed;
  try {
    parsed = parseRequestContext(context);
    job->place = caller_results::placeOf(context);
    GVariant* modifiers = g_variant_lookup_value(context, "modifiers", G_VARIANT_TYPE_UINT32);
    job->callerModifiers = modifiers != nullptr;
    if (modifiers) g_variant_unref(modifiers);
  } catch (...) {
    g_variant_unref(context);
    throw;
  }
  g_variant_unref(context);
  if (kind > kToolbarKind) invalid("no menu kind " + std::to_string(kind) + " (kinds are 0 to 3)");
  if (job->deferred && kind == kToolbarKind) {
    invalid("the toolbar item (kind 3) copies at once: its selection comes with GetMenu");
  }
  // The toolbar item copies at once: its results need somewhere to go.
  const bool copies = kind == kToolbarKind;
  if (fromFd) {
    job->fd = receivedSelectionFd(invocation, handle);
    job->fdSize = checkSelectionFd(job->fd);
  }
  if (!job->target.empty()) (void)targetFromBytes(job->target);  // checked now, made later
  job->kind = kind;
  job->scale = parsed.scale;
  job->caller = g_dbus_method_invocation_get_sender(invocation);
  job->invocation = G_DBUS_METHOD_INVOCATION(g_object_ref(invocation));
  ++outstanding_;
  auto* held = job.release();
  auto build = [this, held](remote_backend::CallerPlace place) {
    if (held->results.desktop) {
      const NSEventModifierFlags callers = held->place.modifiers;
      held->place = place;
      if (held->callerModifiers) held->place.modifiers = callers;
    }
    worker_.post([this, held] {
      std::unique_ptr<MenuJob> job(held);
      buildMenu(*job);
      auto* done = job.release();
      runOnMainContext([this, done] { finishMenu(std::unique_ptr<MenuJob>(done)); });
    });
  };
  if (!copies) {
    build(held->place);
    return;
  }
  withAction(
      parsed.resultsToCaller, invocation,
      [this, held, build](ActionTarget target) {
        held->results = target;
        target.desktop ? postPlaced(build) : build(held->place);
      },
      [this, held](const RequestError& error) {
        held->error = error;
        finishMenu(std::unique_ptr<MenuJob>(held));
      });
}

void ExtensionService::buildMenu(MenuJob& job) {
  try {
    auto request = std::make_shared<FIFinderSyncRequest>();
    if (!job.deferred) {
      request->selectedItemURLs = job.fd >= 0 ? selectionFromFd(job.fd, job.fdSize, job.count)
                                              : selectionFromList(job.paths);
    }
    request->targetedURL = targetFromBytes(job.target);
    const ExtensionHost& host = extensionHost();
    std::shared_ptr<NSMenu> menu;
    if (job.results.sink) {
      remote_backend::ActionScope results(job.results.sink, job.place);
      menu = host.menu(job.kind, *request);
      results.finish();
    } else {
      menu = host.menu(job.kind, *request);
    }
    if (menu && job.kind != kToolbarKind) job.entries = flattenMenu(*menu, job.scale);
    job.request = std::move(request);
  } catch (const RequestError& error) {
    job.error = error;
  } catch (const std::exception& error) {
    job.error = RequestError(RequestError::Unavailable,
                             std::string("the extension failed to make the menu: ") + error.what());
  } catch (...) {
    job.error = RequestError(RequestError::Unavailable, "the extension failed to make the menu");
  }
}

const ExtensionHost& ExtensionService::extensionHost() {
  if (!host_) {
    try {
      host_ = std::make_unique<ExtensionHost>(options_.bundlePath);
      lastLoadFailure_.clear();
    } catch (const std::exception& error) {
      std::string message = std::string("the extension cannot be loaded: ") + error.what();
      if (message != lastLoadFailure_) g_printerr("trovik-extension: %s\n", message.c_str());
      lastLoadFailure_ = message;
      throw RequestError(RequestError::Unavailable, message);
    }
  }
  return *host_;
}

void ExtensionService::finishMenu(std::unique_ptr<MenuJob> job) {
  requestDone();
  if (job->error) {
    returnError(job->invocation, *job->error);
    return;
  }
  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("a(uusbsay)"));
  for (const MenuEntry& entry : job->entries) {
    const std::string* icon = entry.icon.get();
    g_variant_builder_add(
        &items, "(uusbs@ay)", entry.id, entry.parent, validUTF8(entry.title).c_str(),
        gboolean(entry.enabled), validUTF8(entry.symbol).c_str(),
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, icon ? icon->data() : nullptr,
                                  icon ? icon->size() : 0, 1));
  }
  std::uint64_t menuId = 0;
  if (!job->entries.empty()) {
    StoredMenu menu;
    menu.id = menuId = nextMenuId_++;
    menu.kind = job->kind;
    menu.request = job->request;
    menu.deferred = job->deferred;
    for (const MenuEntry& entry : job->entries) menu.items.push_back(entry.item);
    keepMenu(job->caller, std::move(menu));
  }
  g_dbus_method_invocation_return_value(
      job->invocation,
      g_variant_new("(t@a(uusbsay))", guint64(menuId), g_variant_builder_end(&items)));
  g_object_unref(job->invocation);
  job->invocation = nullptr;
}

void ExtensionService::keepMenu(const std::string& name, StoredMenu menu) {
  auto [found, added] = callers_.try_emplace(name);
  Caller& caller = found->second;
  if (added) {
    // The caller's menus go when it leaves the bus; if it left already, at once.
    struct Watch {
      ExtensionService* service;
      std::string name;
    };
    caller.watch = g_bus_watch_name_on_connection(
        connection_, name.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
        [](GDBusConnection*, const char*, gpointer data) {
          auto* watch = static_cast<Watch*>(data);
          watch->service->forgetCaller(watch->name);
        },
        new Watch{this, name}, [](gpointer data) { delete static_cast<Watch*>(data); });
  }
  // A newer menu of a kind replaces the older one.
  std::erase_if(caller.menus, [&](const StoredMenu& kept) { return kept.kind == menu.kind; });
  caller.menus.push_back(std::move(menu));
}

void ExtensionService::forgetCaller(const std::string& name) {
  auto found = callers_.find(name);
  if (found == callers_.end()) return;
  guint watch = found->second.watch;
  callers_.erase(found);
  if (watch) g_bus_unwatch_name(watch);
}

std::pair<const ExtensionService::StoredMenu*, std::shared_ptr<NSMenuItem>>
ExtensionService::menuItem(GDBusMethodInvocation* invocation, guint64 menuId,
                           guint32 itemId) const {
  const StoredMenu* menu = nullptr;
  if (auto caller = callers_.find(g_dbus_method_invocation_get_sender(invocation));
      caller != callers_.end()) {
    for (const StoredMenu& kept : caller->second.menus) {
      if (kept.id == menuId) menu = &kept;
    }
  }
  if (!menu) {
    throw RequestError(RequestError::UnknownMenu,
                       "no menu " + std::to_string(menuId) + " of this caller");
  }
  if (itemId == 0 || itemId > menu->items.size()) {
    invalid("menu " + std::to_string(menuId) + " has no item " + std::to_string(itemId));
  }
  std::shared_ptr<NSMenuItem> item = menu->items[itemId - 1];
  if (!item->action()) invalid("item " + std::to_string(itemId) + " has no action");
  return {menu, std::move(item)};
}

namespace {

// The context's parts an action needs. Throws RequestError.
std::pair<RequestContext, remote_backend::CallerPlace> actionContext(GVariant* context) {
  try {
    std::pair<RequestContext, remote_backend::CallerPlace> parsed{parseRequestContext(context),
                                                                  caller_results::placeOf(context)};
    g_variant_unref(context);
    return parsed;
  } catch (...) {
    g_variant_unref(context);
    throw;
  }
}

}  // namespace

void ExtensionService::activate(GVariant* parameters, GDBusMethodInvocation* invocation) {
  guint64 menuId = 0;
  guint32 itemId = 0;
  GVariant* context = nullptr;
  g_variant_get(parameters, "(tu@a{sv})", &menuId, &itemId, &context);
  const auto [parsed, place] = actionContext(context);
  const auto found = menuItem(invocation, menuId, itemId);
  const StoredMenu* menu = found.first;
  std::shared_ptr<NSMenuItem> item = found.second;
  if (menu->deferred) {
    invalid("menu " + std::to_string(menuId) +
            " was made for a selection to come: its items take ActivateWithSelection");
  }
  withAction(
      parsed.resultsToCaller, invocation,
      [this, invocation, item, request = menu->request, place = place](ActionTarget target) {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(t)", guint64(target.id)));
        ++outstanding_;
        auto action = [this, item, request, target](remote_backend::CallerPlace place) {
          worker_.post([this, item, request, target, place] {
            deliver(item, *request, target, place);
            runOnMainContext([this] { requestDone(); });
          });
        };
        target.desktop ? postPlaced(action) : action(place);
      },
      [invocation](const RequestError& error) { returnError(invocation, error); });
}

// A deferred menu's action: the selection is checked and read on the worker (a million paths
// take a while), the caller is answered from the main loop, then the action goes to the extension
// on the worker with that selection and the menu's targeted folder.
void ExtensionService::activateWithSelection(GVariant* parameters,
                                             GDBusMethodInvocation* invocation, bool fromFd) {
  guint64 menuId = 0;
  guint32 itemId = 0;
  GVariant* context = nullptr;
  GVariant* list = nullptr;
  gint32 handle = -1;
  guint32 count = 0;
  if (fromFd) {
    g_variant_get(parameters, "(tuhu@a{sv})", &menuId, &itemId, &handle, &count, &context);
  } else {
    g_variant_get(parameters, "(tu@aay@a{sv})", &menuId, &itemId, &list, &context);
  }
  // Owned from here on, whatever is thrown.
  std::shared_ptr<GVariant> paths(list, [](GVariant* v) {
    if (v) g_variant_unref(v);
  });
  const auto [parsed, place] = actionContext(context);
  const auto found = menuItem(invocation, menuId, itemId);
  const StoredMenu* menu = found.first;
  std::shared_ptr<NSMenuItem> item = found.second;
  if (!menu->deferred) {
    invalid("menu " + std::to_string(menuId) +
            " was made for its own selection: its items take Activate");
  }
  std::shared_ptr<int> fd;
  std::size_t fdSize = 0;
  if (fromFd) {
    fd.reset(new int(receivedSelectionFd(invocation, handle)), [](int* f) {
      close(*f);
      delete f;
    });
    fdSize = checkSelectionFd(*fd);
  }
  auto proceed = [this, invocation, item, target = menu->request->targetedURL, paths, fd, fdSize,
                  count, place = place](ActionTarget results) {
    auto* answer = G_DBUS_METHOD_INVOCATION(g_object_ref(invocation));
    ++outstanding_;
    auto action = [this, item, target, paths, fd, fdSize, count, results,
                   answer](remote_backend::CallerPlace place) {
      worker_.post([this, item, target, paths, fd, fdSize, count, results, place, answer] {
        auto request = std::make_shared<FIFinderSyncRequest>();
        request->targetedURL = target;
        std::optional<RequestError> refused;
        try {
          request->selectedItemURLs =
              fd ? selectionFromFd(*fd, fdSize, count) : selectionFromList(paths.get());
        } catch (const RequestError& error) {
          refused = error;
        } catch (const std::exception& error) {
          refused = RequestError(RequestError::InvalidArgument, error.what());
        }
        runOnMainContext([answer, refused, actionId = results.id] {
          if (refused) {
            returnError(answer, *refused);
          } else {
            g_dbus_method_invocation_return_value(answer, g_variant_new("(t)", guint64(actionId)));
          }
          g_object_unref(answer);
        });
        if (!refused) deliver(item, *request, results, place);
        runOnMainContext([this] { requestDone(); });
      });
    };
    results.desktop ? postPlaced(action) : action(place);
  };
  withAction(parsed.resultsToCaller, invocation, proceed,
             [invocation](const RequestError& error) { returnError(invocation, error); });
}

ExtensionService::ActionTarget ExtensionService::newAction(bool toCaller,
                                                           GDBusMethodInvocation* invocation) {
  ActionTarget target;
  if (toCaller) {
    target.id = nextActionId_++;
    target.sink = caller_results::signalSink(
        connection_, g_dbus_method_invocation_get_sender(invocation), target.id);
    return target;
  }
  target.id = nextActionId_++;
  target.sink = desktop_.sink(target.id);
  target.desktop = true;
  return target;
}

void ExtensionService::withAction(bool toCaller, GDBusMethodInvocation* invocation,
                                  std::function<void(ActionTarget)> proceed,
                                  std::function<void(const RequestError&)> failed) {
  if (toCaller || desktop_.serving()) {
    proceed(newAction(toCaller, invocation));
    return;
  }
  // The helper starts without the main loop waiting; the service stays for it meanwhile. What the
  // call named (its menu's item, its selection) is held already: a release or a newer menu that
  // comes meanwhile takes nothing from it.
  ++outstanding_;
  desktop_.whenReady([this, invocation, proceed = std::move(proceed), failed = std::move(failed)](
                         bool ok, const std::string& why) {
    requestDone();
    if (!ok) {
      failed(RequestError(RequestError::Unavailable, "no desktop: " + why));
      return;
    }
    proceed(newAction(false, invocation));
  });
}

// The pointer as it is when the action comes, as the desktop's own backend would read it: the
// helper's answer, awaited on the main loop, so that a helper that is stopped or slow holds up
// neither the main loop nor the worker's other requests (menus are answered meanwhile). The
// actions keep their order.
void ExtensionService::postPlaced(std::function<void(remote_backend::CallerPlace)> job) {
  desktop_.whenPlaced(std::move(job));
}

void ExtensionService::deliver(const std::shared_ptr<NSMenuItem>& item,
                               const FIFinderSyncRequest& request, const ActionTarget& target,
                               remote_backend::CallerPlace place) {
  try {
    remote_backend::ActionScope results(target.sink, place);
    extensionHost().deliver(item, request);
    results.finish();
  } catch (const std::exception& error) {
    g_printerr("trovik-extension: the action failed: %s\n", error.what());
  } catch (...) {
    g_printerr("trovik-extension: the action failed\n");
  }
}

void ExtensionService::releaseMenu(GVariant* parameters, GDBusMethodInvocation* invocation) {
  guint64 menuId = 0;
  g_variant_get(parameters, "(t)", &menuId);
  auto caller = callers_.find(g_dbus_method_invocation_get_sender(invocation));
  if (caller == callers_.end() || !std::erase_if(caller->second.menus, [&](const StoredMenu& kept) {
        return kept.id == menuId;
      })) {
    throw RequestError(RequestError::UnknownMenu,
                       "no menu " + std::to_string(menuId) + " of this caller");
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// --- Staying and leaving ---

void ExtensionService::requestDone() {
  --outstanding_;
  lastActivity_ = g_get_monotonic_time();
}

bool ExtensionService::panelShowing() {
  std::erase_if(windows_, [](const std::weak_ptr<NSWindow>& w) { return w.expired(); });
  for (const auto& weak : windows_) {
    if (auto window = weak.lock(); window && window->isVisible()) return true;
  }
  return false;
}

void ExtensionService::checkIdle() {
  const gint64 now = g_get_monotonic_time();
  if (outstanding_ > 0 || DispatchQueue::main().pendingCount() > 0 || panelShowing()) {
    lastActivity_ = now;
    trimmed_ = false;
    return;
  }
  if (!trimmed_) {
    // Quiet now: what a large selection or copy used goes back to the system while we wait.
    malloc_trim(0);
    trimmed_ = true;
  }
  if (double(now - lastActivity_) / G_USEC_PER_SEC < options_.idleSeconds) return;
  leave();
}

void ExtensionService::leave() {
  // A copy on the CLIPBOARD stays with the desktop helper, which outlives us.
  // New calls go to a new instance from now on.
  if (ownerId_) g_bus_unown_name(ownerId_);
  ownerId_ = 0;
  g_main_loop_quit(loop_);
}
