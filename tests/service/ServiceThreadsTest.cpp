// The service's threads under real concurrency, in this process (label threaded, so that the tsan
// preset runs it under ThreadSanitizer): the service's main loop on this thread, GDBus's own
// thread, the request worker and the extension's request threads, against several callers that
// each ask for menus (in the message and by memfd), copy with the results sent back to them,
// and release menus, all at once. Each caller must get the same menus as the others and a copy
// of its own selection for each of its actions; SIGTERM then ends the service as it ends the
// program.
#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "host/service/ExtensionService.h"
#include "platform/dispatch/glib/GLibRunLoop.h"
#include "platform/foundation/UserDatabase.h"
#include "tests/service/ServiceBus.h"

namespace {

using namespace service_test;
using testing_support::TempDir;

constexpr int kCallers = 3;
constexpr int kRounds = 6;
constexpr char kBusName[] = "org.trovik.Extension";

// Iterates `context` until `done` says yes or `seconds` have passed; whether it said yes.
template <typename Done>
bool iterateUntil(GMainContext* context, Done done, guint seconds = 60) {
  bool expired = false;
  GSource* timer = g_timeout_source_new_seconds(seconds);
  g_source_set_callback(
      timer,
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &expired, nullptr);
  g_source_attach(timer, context);
  while (!done() && !expired) g_main_context_iteration(context, TRUE);
  g_source_destroy(timer);
  g_source_unref(timer);
  return done();
}

// A call that never starts a service by activation: the one under test runs here.
GVariant* callService(GDBusConnection* bus, const char* method, GVariant* parameters,
                      std::string& error, GUnixFDList* fds = nullptr) {
  GError* failure = nullptr;
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
      bus, kBusName, "/org/trovik/Extension", "org.trovik.Extension1", method, parameters, nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 60000, fds, nullptr, nullptr, &failure);
  if (!reply) {
    error = std::string(method) + ": " + failure->message;
    g_error_free(failure);
  }
  return reply;
}

// The titles of a menu reply, depth first, and its id.
std::vector<std::string> titlesOf(GVariant* reply, guint64& id) {
  GVariantIter* items = nullptr;
  g_variant_get(reply, "(ta(uusbsay))", &id, &items);
  std::vector<std::string> titles;
  guint32 itemId = 0, parent = 0;
  const char* title = nullptr;
  const char* symbol = nullptr;
  gboolean enabled = FALSE;
  GVariant* icon = nullptr;
  while (g_variant_iter_next(items, "(uu&sb&s@ay)", &itemId, &parent, &title, &enabled, &symbol,
                             &icon)) {
    titles.push_back(title);
    g_variant_unref(icon);
  }
  g_variant_iter_free(items);
  return titles;
}

struct CallerRun {
  std::vector<std::string> failures;
  std::map<long, std::vector<std::string>> menus;  // each kind's titles, as first seen
  int copies = 0;
  // The selections' memfds, open until the service has gone: in this one process a descriptor
  // number must not pass from a caller to the service (ThreadSanitizer follows descriptors by
  // number, and does not see GDBus make the service's copy).
  std::vector<int> memfds;
};

// One caller: a connection and a main context of its own, on a thread of its own.
void runCaller(const PrivateBus& bus, int index, CallerRun& run) {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GDBusConnection* connection = bus.connect();
  // The copies' lengths by action, as the service announces them to this caller (their text is
  // CallerResultsTest's to check).
  std::map<std::uint64_t, std::uint64_t> copied;
  guint announced = g_dbus_connection_signal_subscribe(
      connection, nullptr, "org.trovik.Extension1", "ClipboardText", "/org/trovik/Extension",
      nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
         gpointer data) {
        guint64 action = 0, length = 0;
        gint32 handle = -1;
        g_variant_get(parameters, "(tht)", &action, &handle, &length);
        (*static_cast<std::map<std::uint64_t, std::uint64_t>*>(data))[action] = length;
      },
      &copied, nullptr);
  {
    bool serving = false;
    guint watch = g_bus_watch_name_on_connection(
        connection, kBusName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, gpointer flag) {
          *static_cast<bool*>(flag) = true;
        },
        nullptr, &serving, nullptr);
    if (!iterateUntil(context, [&] { return serving; })) run.failures.push_back("no service");
    g_bus_unwatch_name(watch);

    for (int round = 0; serving && round < kRounds; ++round) {
      const std::string path = "/tmp/trovik threads/caller " + std::to_string(index) + "/item " +
                               std::to_string(round) + ".txt";
      std::string error;
      // The items' menu: in the message, or by memfd every other round.
      GVariant* reply = nullptr;
      if (round % 2) {
        int fd = memfdWith(path + '\0', F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE);
        run.memfds.push_back(fd);
        GUnixFDList* fds = g_unix_fd_list_new();
        g_unix_fd_list_append(fds, fd, nullptr);
        reply = callService(connection, "GetMenuFromFd",
                            g_variant_new("(uhu@ay@a{sv})", 0u, 0, 1u,
                                          g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                                          callerContext(400, 300)),
                            error, fds);
        g_object_unref(fds);
      } else {
        reply = callService(connection, "GetMenu", menuParameters(0, {path}, "/tmp"), error);
      }
      if (!reply) {
        run.failures.push_back(error);
        continue;
      }
      guint64 menu = 0;
      std::vector<std::string> titles = titlesOf(reply, menu);
      g_variant_unref(reply);
      run.menus.try_emplace(0, titles);
      if (titles != run.menus[0]) run.failures.push_back("the items' menu changed");

      // Its first item, Copy Path, with the results sent back here.
      reply = callService(connection, "Activate",
                          g_variant_new("(tu@a{sv})", menu, 1u, callerContext(400, 300)), error);
      if (!reply) {
        run.failures.push_back(error);
        continue;
      }
      guint64 action = 0;
      g_variant_get(reply, "(t)", &action);
      g_variant_unref(reply);
      if (!iterateUntil(context, [&] { return copied.count(action) > 0; })) {
        run.failures.push_back("no copy for action " + std::to_string(action));
      } else if (copied[action] != path.size()) {
        run.failures.push_back("copied " + std::to_string(copied[action]) + " bytes for \"" + path +
                               "\"");
      } else {
        ++run.copies;
      }

      // The folder's menu beside it, then both released.
      reply =
          callService(connection, "GetMenu", menuParameters(1, {}, "/tmp/trovik threads"), error);
      if (!reply) {
        run.failures.push_back(error);
        continue;
      }
      guint64 folderMenu = 0;
      titles = titlesOf(reply, folderMenu);
      g_variant_unref(reply);
      run.menus.try_emplace(1, titles);
      if (titles != run.menus[1]) run.failures.push_back("the folder's menu changed");
      for (guint64 id : {menu, folderMenu}) {
        reply = callService(connection, "ReleaseMenu", g_variant_new("(t)", id), error);
        if (reply) {
          g_variant_unref(reply);
        } else {
          run.failures.push_back(error);
        }
      }
    }
  }
  g_dbus_connection_signal_unsubscribe(connection, announced);
  g_object_unref(connection);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
}

TEST(ServiceThreadsTest, ConcurrentCallersGetTheSameMenusAndEachItsOwnCopies) {
  TempDir home;
  PrivateBus bus({}, {});
  // The service finds its bus as when started by hand, and no desktop.
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  unsetenv("DBUS_STARTER_ADDRESS");
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  posix::UserDatabase::useEntryWithHome(home.path());
  attachMainQueueToGLib();

  ServiceOptions options;
  options.bundlePath = testing_support::builtBundlePath();
  options.idleSeconds = 0;
  ExtensionService service(options);
  std::vector<CallerRun> runs(kCallers);
  std::thread callers([&] {
    std::vector<std::thread> threads;
    for (int i = 0; i < kCallers; ++i) {
      threads.emplace_back([&, i] { runCaller(bus, i, runs[i]); });
    }
    for (std::thread& thread : threads) thread.join();
    // Ends the service's main loop as it ends the program (its handler is in place while the
    // service owns its name, which every caller saw).
    kill(getpid(), SIGTERM);
  });
  const int status = service.run();
  callers.join();

  EXPECT_EQ(status, 0);
  for (const CallerRun& run : runs) {
    for (int fd : run.memfds) close(fd);
  }
  for (int i = 0; i < kCallers; ++i) {
    SCOPED_TRACE("caller " + std::to_string(i));
    EXPECT_EQ(runs[i].failures, std::vector<std::string>{});
    EXPECT_EQ(runs[i].copies, kRounds);
    ASSERT_FALSE(runs[i].menus[0].empty());
    EXPECT_EQ(runs[i].menus[0], runs[0].menus[0]);
    EXPECT_EQ(runs[i].menus[1], runs[0].menus[1]);
  }
}

}  // namespace
