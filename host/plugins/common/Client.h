// The D-Bus client every file-manager plugin shares: asks Trovik's extension service for menus
// and delivers the chosen items, without ever holding up the file manager for long.
//
// - A menu request waits at most `menuDeadline` (the file manager's menu is about to show); past
//   it the menu shows without Trovik's items, and the client asks again only once the service
//   answers a probe sent in the background: a hung service costs nothing more than its items.
// - Activate and ReleaseMenu are sent without waiting for their end.
// - A deferred menu (deferredMenu) carries no paths: the client keeps the file manager's selection
//   (KeptSelection) with it, and an item's action makes the paths and sends them from a worker
//   thread; the calling thread only starts that and goes on.
// - The service is started (D-Bus activation) early by warmUp(), and again after it went away.
//
// Every call is made on the thread whose main context was current when the client was made (the
// file manager's main thread); the probes' answers arrive there.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/plugins/common/DeferredSelection.h"
#include "host/plugins/common/PluginTypes.h"

namespace trovik_plugin {

struct ClientOptions {
  GDBusConnection* connection = nullptr;  // nullptr: the session bus
  std::string busName = kBusName;
  int menuDeadlineMs = 250;
  int probeTimeoutMs = 5000;  // a probe not answered by then is sent again
  // Where the client's messages go (default: g_warning, each distinct message once).
  std::function<void(const std::string&)> log;
};

class Client {
 public:
  explicit Client(ClientOptions options = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Starts the service if it is not running, without waiting for it.
  void warmUp();

  // The menu of `kind` for `paths` and the targeted folder, or nothing (with `failure` set) when
  // the service cannot give one within the deadline. A newer menu of a kind releases the older.
  std::optional<Menu> menu(guint32 kind, const std::vector<std::string>& paths,
                           const std::string& target, const Context& context,
                           Failure* failure = nullptr);

  // The menu of `kind` (0 to 2) for `selection`, asked without its paths: the selection is kept
  // with the menu (until a newer menu of the kind replaces it) for its items' actions. As menu()
  // otherwise.
  std::optional<Menu> deferredMenu(guint32 kind, std::shared_ptr<const KeptSelection> selection,
                                   const std::string& target, const Context& context,
                                   Failure* failure = nullptr);

  // What a file manager shows the user when an action's selection cannot be told (the
  // SelectionProblem's message); called on the client's thread.
  using ProblemShown = std::function<void(const std::string& message)>;

  // Performs an item of a menu this client got; does not wait. For a deferred menu the paths are
  // made and sent from a worker thread; when they cannot be told nothing is sent, and `problem`
  // (if given) gets the reason.
  void activate(guint64 menuId, guint32 itemId, const Context& context, ProblemShown problem = {});

  // Tells the service that a menu's items will not be chosen again; does not wait. A menu whose
  // action is still being made (its paths, on a worker thread) is released once that is sent.
  void release(guint64 menuId);

  // Whether the client holds back menu requests until the service answers its probe.
  bool backingOff() const { return backingOff_; }

  // The deferred menus whose selections the client keeps.
  std::size_t keptSelections() const { return deferred_.size(); }

 private:
  GDBusConnection* connection(Failure* failure);
  std::optional<Menu> ask(guint32 kind, const char* method, GVariant* parameters, GUnixFDList* fds,
                          Failure& why);
  static void buildActivation(GTask* task, gpointer, gpointer data, GCancellable*);
  static void activationBuilt(GObject*, GAsyncResult* result, gpointer data);
  void startProbe();  // never throws: also called from the main loop
  static void probeDone(GObject* source, GAsyncResult* result, gpointer data);
  static void activateDone(GObject* source, GAsyncResult* result, gpointer data);
  // A deferred menu's action whose service forgot the menu (it left when idle; another runs now)
  // is sent again, once, on the same menu asked for anew.
  struct Resend;
  static void deferredActivateDone(GObject* source, GAsyncResult* result, gpointer data);
  void askAgain(Resend* resend);
  void sendRelease(guint64 menuId);
  void report(const std::string& message) noexcept;

  ClientOptions options_;
  GDBusConnection* connection_ = nullptr;
  GCancellable* cancellable_ = nullptr;  // cancelled when the client goes
  bool backingOff_ = false;
  bool probing_ = false;
  std::map<guint32, guint64> latest_;  // the newest menu of each kind
  std::map<guint64, std::shared_ptr<const KeptSelection>> deferred_;  // by menu
  // What each deferred menu was asked with, and its items' titles, by menu: to ask again.
  struct Asked {
    guint32 kind = 0;
    std::string target;
    std::map<guint32, std::string> titles;
  };
  std::map<guint64, Asked> asked_;
  std::map<guint64, int> building_;  // actions being made, by menu
  std::set<guint64> releaseAfterBuilding_;
  std::set<std::string> reported_;
};

// What a D-Bus error means for a menu request.
Failure failureOf(const GError* error);

}  // namespace trovik_plugin
