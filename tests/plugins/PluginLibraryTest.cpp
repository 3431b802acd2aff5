// The plugin library against a fake service on a private bus: what a selection becomes on the
// wire (read back by the fake), the sealed memfd, the menu tree and what it refuses, and how a
// missing, failing, dying or hung service costs the caller no more than the deadline once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "host/plugins/common/Client.h"
#include "host/plugins/common/DeferredSelection.h"
#include "host/plugins/common/IconCache.h"
#include "host/plugins/common/Labels.h"
#include "host/plugins/common/MenuDecoding.h"
#include "host/plugins/common/SelectionCall.h"
#include "host/plugins/menus/MenuCache.h"
#include "host/protocol/SealedFile.h"
#include "tests/plugins/FakeService.h"
#include "tests/support/TestSupport.h"

using namespace trovik_plugin;
using testing_support::eventually;

namespace {

std::string digest(const std::vector<std::string>& paths) {
  std::string joined;
  for (const std::string& path : paths) joined.append(path).push_back('\0');
  gchar* sum = g_compute_checksum_for_data(
      G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(joined.data()), joined.size());
  std::string out(sum, 16);
  g_free(sum);
  return out;
}

std::vector<std::string> manyPaths(std::size_t count) {
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < count; ++i) paths.push_back("/data/file " + std::to_string(i));
  return paths;
}

// Lets the client's background answers (probes) arrive.
void pump() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

struct ClientOnBus {
  explicit ClientOnBus(bool activatable = true) : bus(activatable) {
    ClientOptions options;
    options.connection = bus.connection();
    options.probeTimeoutMs = 500;
    // Roomier than a file manager's: the tests run on busy machines and under sanitizers.
    options.menuDeadlineMs = 1000;
    options.log = [this](const std::string& message) { logged.push_back(message); };
    client = std::make_unique<Client>(options);
    if (activatable) {  // started and answering before the test begins
      GVariant* reply = g_dbus_connection_call_sync(
          bus.connection(), kBusName, kObjectPath, "org.freedesktop.DBus.Properties", "Get",
          g_variant_new("(ss)", kInterface, "Revision"), nullptr, G_DBUS_CALL_FLAGS_NONE, 60000,
          nullptr, nullptr);
      if (reply) g_variant_unref(reply);
    }
  }
  std::optional<Menu> menu(const std::vector<std::string>& paths, Failure* failure,
                           guint32 kind = kItemsMenu) {
    return client->menu(kind, paths, "/data", Context{}, failure);
  }
  fake_service::Bus bus;
  std::vector<std::string> logged;
  std::unique_ptr<Client> client;
};

// Waits until the last action the fake service was asked for (read back from a menu of another
// kind) is what `arrived` looks for; `seen` is the last one read.
bool activationArrives(ClientOnBus& fixture, const std::function<bool(const std::string&)>& arrived,
                       std::string& seen) {
  return eventually([&] {
    pump();
    Failure failure;
    std::optional<Menu> probe = fixture.client->menu(kFolderMenu, {}, "/a", Context{}, &failure);
    seen = probe ? probe->items.at(2).title : "";
    return arrived(seen);
  });
}
bool activationArrives(ClientOnBus& fixture, const std::string& expected, std::string& seen) {
  return activationArrives(
      fixture, [&](const std::string& last) { return last == expected; }, seen);
}

TEST(PluginSelection, PathsReachTheServiceAsBytesInTheMessageOrThroughASealedMemfd) {
  ClientOnBus fixture;
  const int seals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;
  struct Case {
    std::vector<std::string> paths;
    std::string method;
  } cases[] = {
      {{}, "GetMenu"},
      {{"/a b/it's \"q\"", "/x/line\nbreak", "/odd/\xff\xfe name", "/"}, "GetMenu"},
      {manyPaths(kInlinePaths), "GetMenu"},
      {manyPaths(kInlinePaths + 1), "GetMenuFromFd"},
      {manyPaths(100000), "GetMenuFromFd"},
  };
  for (const Case& c : cases) {
    Failure failure;
    std::optional<Menu> menu = fixture.menu(c.paths, &failure);
    ASSERT_TRUE(menu) << int(failure);
    std::string expected = c.method + " kind=0 count=" + std::to_string(c.paths.size()) +
                           " paths=" + digest(c.paths) + " target=/data";
    if (c.method == "GetMenuFromFd") expected += " seals=" + std::to_string(seals);
    EXPECT_EQ(menu->items.at(0).title, expected);
  }
}

TEST(PluginSelection, PathsThatCannotTravelAreRefusedBeforeAnyCall) {
  for (const std::string& bad :
       {std::string("relative/path"), std::string(""), std::string("/nul\0inside", 11),
        "/" + std::string(4095, 'x')}) {  // one byte over the service's bound
    MenuCall call;
    GError* error = nullptr;
    EXPECT_FALSE(buildMenuCall(0, {"/fine", bad}, "", Context{}.toVariant(), call, &error));
    ASSERT_TRUE(error);
    g_error_free(error);
  }
}

TEST(PluginSelection, TheMemfdIsSealedAgainstAnyChange) {
  GError* error = nullptr;
  int fd = trovik_protocol::sealedPathsMemfd({"/a", "/b c"}, &error);
  ASSERT_GE(fd, 0) << (error ? error->message : "");
  char content[16] = {};
  EXPECT_EQ(pread(fd, content, sizeof content, 0), 8);
  EXPECT_EQ(std::string(content, 8), std::string("/a\0/b c\0", 8));
  EXPECT_EQ(write(fd, "x", 1), -1);
  EXPECT_EQ(ftruncate(fd, 2), -1);
  EXPECT_EQ(ftruncate(fd, 100), -1);
  EXPECT_EQ(fcntl(fd, F_ADD_SEALS, 0), -1);  // sealed against new seals, too
  close(fd);
}

TEST(PluginMenu, TheRepliesEntriesMakeATreeOrNothing) {
  auto reply = [](std::vector<std::pair<guint32, guint32>> entries) {
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("a(uusbsay)"));
    for (auto [id, parent] : entries)
      g_variant_builder_add(&items, "(uusbs@ay)", id, parent,
                            ("item " + std::to_string(id)).c_str(), TRUE, "",
                            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1));
    return g_variant_ref_sink(
        g_variant_new("(t@a(uusbsay))", guint64(9), g_variant_builder_end(&items)));
  };
  std::vector<std::pair<guint32, guint32>> deep;
  for (guint32 i = 1; i <= kMaxMenuDepth + 1; ++i) deep.push_back({i, i - 1});
  std::vector<std::pair<guint32, guint32>> many;
  for (guint32 i = 1; i <= kMaxMenuEntries + 1; ++i) many.push_back({i, 0});
  struct Case {
    std::vector<std::pair<guint32, guint32>> entries;
    bool ok;
  } cases[] = {
      {{}, true},
      {{{1, 0}, {2, 0}, {3, 2}, {4, 2}}, true},
      {{{0, 0}}, false},          // id 0
      {{{1, 0}, {1, 0}}, false},  // seen before
      {{{1, 2}, {2, 0}}, false},  // parent after its child
      {{{1, 1}}, false},          // its own parent
      {deep, false},
      {many, false},
  };
  for (const Case& c : cases) {
    GVariant* v = reply(c.entries);
    Menu menu;
    GError* error = nullptr;
    EXPECT_EQ(decodeMenu(v, menu, &error), c.ok) << g_variant_print(v, FALSE);
    if (error) g_error_free(error);
    g_variant_unref(v);
  }
  GVariant* v = reply({{1, 0}, {2, 0}, {3, 2}, {4, 2}});
  Menu menu;
  ASSERT_TRUE(decodeMenu(v, menu, nullptr));
  g_variant_unref(v);
  EXPECT_EQ(menu.id, 9u);
  ASSERT_EQ(menu.items.size(), 2u);
  EXPECT_TRUE(menu.items[0].children.empty());
  ASSERT_EQ(menu.items[1].children.size(), 2u);
  EXPECT_EQ(menu.items[1].children[1].title, "item 4");
}

TEST(PluginMenu, ContextIconsAndReleasesReachTheService) {
  ClientOnBus fixture;
  Context context;
  context.display = "x11";
  context.pointer = {{420, 300}};
  context.modifiers = kOptionKey;
  context.monitor = Rect{0, 0, 1280, 800};
  context.scale = 2;
  Failure failure;
  std::optional<Menu> first = fixture.client->menu(kItemsMenu, {"/a"}, "", context, &failure);
  ASSERT_TRUE(first);
  // The submenu's item tells the context the fake received.
  const std::string& seen = first->items.at(1).children.at(0).title;
  EXPECT_NE(seen.find("'display': <'x11'>"), std::string::npos) << seen;
  EXPECT_NE(seen.find("'pointer': <(420.0, 300.0)>"), std::string::npos) << seen;
  EXPECT_NE(seen.find("'modifiers': <uint32 524288>"), std::string::npos) << seen;
  EXPECT_NE(seen.find("'scale': <2.0>"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("workarea"), std::string::npos) << seen;
  // The icon as a PNG file in the cache, written once.
  testing_support::TempDir cache;
  std::string file = iconFile(first->items.at(0).icon, cache.path());
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(testing_support::readFile(file), fake_service::tinyPng());
  EXPECT_EQ(iconFile(first->items.at(0).icon, cache.path()), file);
  EXPECT_EQ(iconFile("not a png at all", cache.path()), "");
  // A newer menu of the same kind releases the older; another kind's does not.
  std::optional<Menu> folder = fixture.client->menu(kFolderMenu, {}, "/a", context, &failure);
  ASSERT_TRUE(folder);
  std::optional<Menu> second = fixture.menu({"/b"}, &failure);
  ASSERT_TRUE(second);
  std::optional<Menu> third = fixture.menu({"/c"}, &failure);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->items.at(1).title, "released: " + std::to_string(first->id));
}

// The caller's session goes with every request as the file manager's environment gives it: the
// X11 display and its authority file, the languages as gettext resolves them; what the service
// would refuse is left out, and never costs the menu.
TEST(PluginSession, TheEnvironmentsDisplayAndLanguagesReachTheService) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> environment;  // null: unset
    const char* display;                                           // the adapter's display kind
    std::vector<std::string> present, absent;
  };
  const std::vector<Case> cases = {
      {"German on :5",
       {{"DISPLAY", ":5"}, {"XAUTHORITY", "/run/auth"}, {"LANG", "de_DE.UTF-8"}},
       "x11",
       {"'x11-display': <':5'>", "'xauthority'",
        "'languages': <['de_DE.UTF-8', 'de_DE', 'de.UTF-8', 'de']>"},
       {}},
      {"LANGUAGE over the locale",
       {{"LANGUAGE", "fr:pt_BR"}, {"LC_ALL", "de_AT"}, {"LANG", "en_US"}},
       "x11",
       {"'languages': <['fr', 'pt_BR', 'pt']>"},
       {"en_US", "de_AT"}},
      {"LC_ALL over LANG",
       {{"LC_ALL", "de_AT"}, {"LANG", "en_US"}},
       "x11",
       {"'languages': <['de_AT', 'de']>"},
       {"en_US"}},
      {"the C locale ignores LANGUAGE",
       {{"LANGUAGE", "fr"}, {"LC_ALL", "C"}},
       "x11",
       {"'languages': <@as []>"},
       {"'fr'"}},
      {"a display name the service refuses is left out",
       {{"DISPLAY", "not a display"}, {"LANG", "de_DE"}},
       "x11",
       {"'languages'"},
       {"x11-display", "xauthority"}},
      {"Wayland sends no X11 display",
       {{"DISPLAY", ":5"}, {"XAUTHORITY", "/run/auth"}},
       "wayland",
       {"'display': <'wayland'>"},
       {"x11-display", "xauthority"}},
  };
  const char* names[] = {"DISPLAY", "XAUTHORITY", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  for (const char* name : names) {
    const char* value = g_getenv(name);
    saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  ClientOnBus fixture;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : names) g_unsetenv(name);
    for (auto [name, value] : c.environment) g_setenv(name, value, TRUE);
    Context context;
    context.display = c.display;
    Failure failure;
    std::optional<Menu> menu = fixture.client->menu(kItemsMenu, {"/a"}, "", context, &failure);
    ASSERT_TRUE(menu);
    const std::string& seen = menu->items.at(1).children.at(0).title;
    for (const std::string& part : c.present) EXPECT_NE(seen.find(part), std::string::npos) << seen;
    for (const std::string& part : c.absent) EXPECT_EQ(seen.find(part), std::string::npos) << seen;
  }
  for (const auto& [name, value] : saved) {
    if (value) {
      g_setenv(name.c_str(), value->c_str(), TRUE);
    } else {
      g_unsetenv(name.c_str());
    }
  }
}

// An action the service accepted and then could not do is never silent: the file manager is told
// (each time) and the log gets it once.
TEST(PluginFaults, AnActionThatFailedIsShownEachTimeAndLoggedOnce) {
  fake_service::Bus bus;
  std::vector<std::string> logged, shown;
  ClientOptions options;
  options.connection = bus.connection();
  options.menuDeadlineMs = 10000;
  options.log = [&](const std::string& message) { logged.push_back(message); };
  options.showFailure = [&](const std::string& message) { shown.push_back(message); };
  Client client(options);
  bus.setMode("fail-action");
  Failure failure;
  std::optional<Menu> menu = client.menu(kItemsMenu, {"/a"}, "", Context{}, &failure);
  ASSERT_TRUE(menu);
  client.activate(menu->id, 1, Context{});
  ASSERT_TRUE(eventually([&] {
    pump();
    return shown.size() == 1;
  }));
  client.activate(menu->id, 1, Context{});
  ASSERT_TRUE(eventually([&] {
    pump();
    return shown.size() == 2;
  }));
  EXPECT_EQ(shown[0], "Trovik konnte nicht kopieren");
  EXPECT_EQ(
      std::count(logged.begin(), logged.end(), "the action failed: Trovik konnte nicht kopieren"),
      1);
}

// A deferred menu carries no paths; its action makes them from the selection's GFiles and sends
// them in the message or by sealed memfd (a selection with an item that stands for no local file
// sends nothing: FilePathsTest.cpp). The client
// keeps only the newest deferred menu's selection of each kind.
TEST(PluginDeferredMenu, TheMenuCarriesNoPathsAndItsActionSendsThem) {
  ClientOnBus fixture;
  const int seals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;
  struct Case {
    std::vector<std::string> paths;
    std::string method;
  } cases[] = {
      {{"/a b/it's \"q\"", "/odd/\xff\xfe name", "/"}, "ActivateWithSelection"},
      {manyPaths(kInlinePaths + 1), "ActivateWithSelectionFromFd"},
      {manyPaths(100000), "ActivateWithSelectionFromFd"},
  };
  for (const Case& c : cases) {
    auto selection = std::make_shared<DeferredSelection>();
    for (const std::string& path : c.paths) selection->adopt(g_file_new_for_path(path.c_str()));
    Failure failure;
    std::optional<Menu> menu =
        fixture.client->deferredMenu(kItemsMenu, selection, "/data", Context{}, &failure);
    ASSERT_TRUE(menu) << int(failure);
    EXPECT_EQ(menu->items.at(0).title, "GetDeferredMenu kind=0 target=/data");
    EXPECT_EQ(fixture.client->keptSelections(), 1u);
    fixture.client->activate(menu->id, 1, Context{});
    std::string expected = "activated:" + c.method + " menu=" + std::to_string(menu->id) +
                           " item=1 count=" + std::to_string(c.paths.size()) +
                           " paths=" + digest(c.paths);
    if (c.method == "ActivateWithSelectionFromFd") expected += " seals=" + std::to_string(seals);
    // What the fake received, read back from a menu of another kind.
    std::string seen;
    EXPECT_TRUE(activationArrives(fixture, expected, seen)) << seen;
  }
  // A menu of the kind with its own selection drops the kept one.
  Failure failure;
  ASSERT_TRUE(fixture.menu({"/a"}, &failure));
  EXPECT_EQ(fixture.client->keptSelections(), 0u);
}

// A kept selection whose paths cannot be told (in Dolphin, a name that reads like several): its
// action sends nothing, and the file manager gets the message to show, on its own thread; the next
// action of a selection that can be told goes through.
TEST(PluginDeferredMenu, ASelectionThatCannotBeToldSendsNothingAndSaysWhy) {
  struct Untellable : KeptSelection {
    std::vector<std::string> paths() const override {
      throw SelectionProblem("two names read like \u201cx\u201d");
    }
  };
  ClientOnBus fixture;
  const GThread* clientThread = g_thread_self();
  Failure failure;
  std::optional<Menu> menu = fixture.client->deferredMenu(
      kItemsMenu, std::make_shared<Untellable>(), "/data", Context{}, &failure);
  ASSERT_TRUE(menu) << int(failure);
  std::vector<std::string> shown;
  fixture.client->activate(menu->id, 1, Context{}, [&](const std::string& message) {
    EXPECT_EQ(g_thread_self(), clientThread);
    shown.push_back(message);
  });
  EXPECT_TRUE(eventually([&] {
    pump();
    return !shown.empty();
  }));
  EXPECT_EQ(shown, std::vector<std::string>{"two names read like \u201cx\u201d"});
  // Nothing reached the service (a call sent before the message would be seen by now: the probe
  // travels after it on the same connection).
  std::optional<Menu> probe = fixture.client->menu(kFolderMenu, {}, "/a", Context{}, &failure);
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->items.at(2).title, "activated:");

  auto told = std::make_shared<DeferredSelection>();
  told->adopt(g_file_new_for_path("/a"));
  std::optional<Menu> next =
      fixture.client->deferredMenu(kItemsMenu, told, "/data", Context{}, &failure);
  ASSERT_TRUE(next) << int(failure);
  fixture.client->activate(next->id, 1, Context{},
                           [&](const std::string& message) { shown.push_back(message); });
  const std::string expected = "activated:ActivateWithSelection menu=" + std::to_string(next->id) +
                               " item=1 count=1 paths=" + digest({"/a"});
  std::string seen;
  EXPECT_TRUE(activationArrives(fixture, expected, seen)) << seen;
  EXPECT_EQ(shown.size(), 1u);
}

// A kept selection reads what only the file manager's thread may read there, when its action is
// chosen (not when its menu is made), and its paths are made after that on another thread; with a
// service that wants the paths in the menu, it is read there before them.
TEST(PluginDeferredMenu, ASelectionIsReadOnTheFileManagersThreadBeforeItsPathsAreMadeElsewhere) {
  struct Recording : KeptSelection {
    void readOnOwnThread() const override { readOn = g_thread_self(); }
    std::vector<std::string> paths() const override {
      pathsOn = g_thread_self();
      if (!readOn) throw SelectionProblem("paths asked for before the selection was read");
      return {"/read"};
    }
    mutable std::atomic<GThread*> readOn{nullptr}, pathsOn{nullptr};
  };
  ClientOnBus fixture;
  auto selection = std::make_shared<Recording>();
  Failure failure;
  std::optional<Menu> menu =
      fixture.client->deferredMenu(kItemsMenu, selection, "/data", Context{}, &failure);
  ASSERT_TRUE(menu) << int(failure);
  EXPECT_EQ(selection->readOn, nullptr) << "read when the menu was made";
  std::vector<std::string> shown;
  fixture.client->activate(menu->id, 1, Context{},
                           [&](const std::string& message) { shown.push_back(message); });
  EXPECT_EQ(selection->readOn, g_thread_self());
  const std::string expected = "activated:ActivateWithSelection menu=" + std::to_string(menu->id) +
                               " item=1 count=1 paths=" + digest({"/read"});
  std::string seen;
  EXPECT_TRUE(activationArrives(fixture, expected, seen)) << seen;
  EXPECT_TRUE(shown.empty()) << shown.front();
  EXPECT_NE(selection->pathsOn, g_thread_self());

  fixture.bus.setMode("revision-1");
  auto older = std::make_shared<Recording>();
  menu = fixture.client->deferredMenu(kItemsMenu, older, "/data", Context{}, &failure);
  ASSERT_TRUE(menu) << int(failure);
  EXPECT_EQ(menu->items.at(0).title,
            "GetMenu kind=0 count=1 paths=" + digest({"/read"}) + " target=/data");
  EXPECT_EQ(older->readOn, g_thread_self());
}

// A menu released (a newer menu of its kind came) while its action's paths are still being made
// keeps its action: the release is sent after it, and the service gets the copy.
TEST(PluginDeferredMenu, AMenuReleasedWhileItsActionIsMadeStillGetsItsAction) {
  struct Slow : KeptSelection {
    std::vector<std::string> paths() const override {
      g_mutex_lock(&lock);
      while (!open) g_cond_wait(&opened, &lock);
      g_mutex_unlock(&lock);
      return {"/slow"};
    }
    void letGo() {
      g_mutex_lock(&lock);
      open = true;
      g_cond_broadcast(&opened);
      g_mutex_unlock(&lock);
    }
    mutable GMutex lock{};
    mutable GCond opened{};
    bool open = false;
  };
  ClientOnBus fixture;
  auto slow = std::make_shared<Slow>();
  Failure failure;
  std::optional<Menu> first =
      fixture.client->deferredMenu(kItemsMenu, slow, "/data", Context{}, &failure);
  ASSERT_TRUE(first) << int(failure);
  fixture.client->activate(first->id, 1, Context{});
  std::optional<Menu> second = fixture.menu({"/b"}, &failure);  // releases the first
  ASSERT_TRUE(second) << int(failure);
  // Whether the fake's "released:" list names the first menu.
  const std::string firstId = " " + std::to_string(first->id) + " ";
  auto namesFirst = [&](const Menu& probe) {
    return (probe.items.at(1).title + " ").find(firstId) != std::string::npos;
  };
  std::optional<Menu> probe = fixture.client->menu(kFolderMenu, {}, "/a", Context{}, &failure);
  ASSERT_TRUE(probe);
  EXPECT_FALSE(namesFirst(*probe)) << "released too early";
  slow->letGo();
  const std::string expected = "activated:ActivateWithSelection menu=" + std::to_string(first->id) +
                               " item=1 count=1 paths=" + digest({"/slow"});
  std::string seen, released;
  EXPECT_TRUE(eventually([&] {
    pump();
    probe = fixture.client->menu(kFolderMenu, {}, "/a", Context{}, &failure);
    seen = probe ? probe->items.at(2).title : "";
    released = probe ? probe->items.at(1).title : "";
    return seen == expected && released.find(firstId) != std::string::npos;
  })) << seen
      << " / " << released;
}

std::shared_ptr<DeferredSelection> filesAt(const std::vector<std::string>& paths) {
  auto selection = std::make_shared<DeferredSelection>();
  for (const std::string& path : paths) selection->adopt(g_file_new_for_path(path.c_str()));
  return selection;
}

// A file manager asks for the same large selection again and again (new references to the same
// files each time), and for other small ones in between: each selection is held once, and no more
// than the recent menus' selections are held.
TEST(PluginMenuCache, ASelectionIsHeldOnceAndOnlyForTheRecentMenus) {
  MenuCache cache(0);  // nothing is fresh: every request is a new menu, as after a moment
  guint64 id = 0;
  for (int round = 0; round < 20; ++round) {
    cache.store(kItemsMenu, filesAt(manyPaths(10000)), "/data", Menu{++id, {}});
    cache.store(kItemsMenu, filesAt({"/data"}), "/", Menu{++id, {}});
    cache.store(kFolderMenu, filesAt({}), "/data", Menu{++id, {}});
  }
  EXPECT_EQ(cache.selectionsHeld(), 3u);
  for (std::size_t i = 0; i < 30; ++i)
    cache.store(kItemsMenu, filesAt(manyPaths(i + 1)), "/", Menu{++id, {}});
  // The last eight menus' selections, and the last folder menu's.
  EXPECT_EQ(cache.selectionsHeld(), 9u);

  // Within the moment the last menu answers the same request, and only that one.
  MenuCache fresh;
  auto large = filesAt(manyPaths(10000));
  std::shared_ptr<const Menu> stored = fresh.store(kItemsMenu, large, "/data", Menu{7, {}});
  EXPECT_EQ(fresh.find(kItemsMenu, *large, "/data"), stored);
  EXPECT_EQ(fresh.find(kItemsMenu, *filesAt(manyPaths(10000)), "/data"), stored);
  EXPECT_EQ(fresh.find(kItemsMenu, *large, "/elsewhere"), nullptr);
  EXPECT_EQ(fresh.find(kFolderMenu, *large, "/data"), nullptr);
  EXPECT_EQ(fresh.find(kItemsMenu, *filesAt(manyPaths(9999)), "/data"), nullptr);
  std::vector<std::string> other = manyPaths(10000);
  other.back() = "/data/another";
  EXPECT_EQ(fresh.find(kItemsMenu, *filesAt(other), "/data"), nullptr);
}

// A service of the interface's first revision (one still running after an upgrade) knows no
// deferred menus: the menu then carries its paths, and says nothing in the log each time.
TEST(PluginDeferredMenu, AnOlderServiceGetsTheMenuWithItsPaths) {
  ClientOnBus fixture;
  fixture.bus.setMode("revision-1");
  const std::vector<std::string> paths = {"/a b", "/c"};
  for (int i = 0; i < 2; ++i) {
    Failure failure;
    std::optional<Menu> menu =
        fixture.client->deferredMenu(kItemsMenu, filesAt(paths), "/data", Context{}, &failure);
    ASSERT_TRUE(menu) << int(failure);
    EXPECT_EQ(menu->items.at(0).title,
              "GetMenu kind=0 count=2 paths=" + digest(paths) + " target=/data");
    EXPECT_EQ(fixture.client->keptSelections(), 0u);
  }
  EXPECT_TRUE(fixture.logged.empty()) << fixture.logged.front();
}

// The menus carry no paths; an item of an older menu, which the service has let go since a newer
// one of its kind came, is delivered with that older menu's own selection.
TEST(PluginMenuCache, AnOlderMenusItemIsDeliveredWithItsOwnSelection) {
  ClientOnBus fixture;
  MenuCache cache;
  const std::vector<std::string> first = {"/data/one", "/data/two"}, second = {"/elsewhere"};
  auto context = [] { return Context{}; };
  std::shared_ptr<const Menu> older =
      cache.menu(*fixture.client, kItemsMenu, filesAt(first), "/data", context);
  ASSERT_TRUE(older);
  EXPECT_EQ(older->items.at(0).title, "GetDeferredMenu kind=0 target=/data");
  // The same request within the moment is the same menu, with no new round trip.
  EXPECT_EQ(cache.menu(*fixture.client, kItemsMenu, filesAt(first), "/data", context), older);
  std::shared_ptr<const Menu> newer =
      cache.menu(*fixture.client, kItemsMenu, filesAt(second), "/", context);
  ASSERT_TRUE(newer);
  ASSERT_NE(newer->id, older->id);
  cache.activate(*fixture.client, older->id, kItemsMenu, 1, Context{});
  // Delivered through a new menu for the older request, with its paths.
  std::string prefix = "activated:ActivateWithSelection menu=";
  std::string tail = " item=1 count=2 paths=" + digest(first);
  std::string seen;
  EXPECT_TRUE(activationArrives(
      fixture,
      [&](const std::string& last) { return last.starts_with(prefix) && last.ends_with(tail); },
      seen))
      << seen;
  guint64 delivered = std::stoull(seen.substr(prefix.size()));
  EXPECT_GT(delivered, newer->id);
}

TEST(PluginFaults, AnAbsentServiceOrExtensionGivesNoMenuAndOneMessage) {
  {
    ClientOnBus fixture(/*activatable=*/false);
    Failure failure;
    EXPECT_FALSE(fixture.menu({"/a"}, &failure));
    EXPECT_EQ(failure, Failure::kNotRunning);
    EXPECT_FALSE(fixture.menu({"/a"}, &failure));
    EXPECT_EQ(fixture.logged.size(), 1u);
  }
  ClientOnBus fixture;
  fixture.bus.setMode("unavailable");
  Failure failure;
  EXPECT_FALSE(fixture.menu({"/a"}, &failure));
  EXPECT_EQ(failure, Failure::kUnavailable);
  EXPECT_FALSE(fixture.menu({"/a"}, &failure));
  ASSERT_EQ(fixture.logged.size(), 1u);
  EXPECT_NE(fixture.logged[0].find("no bundle at /nowhere/Trovik.appex"), std::string::npos)
      << fixture.logged[0];
  fixture.bus.setMode("bad-tree");
  EXPECT_FALSE(fixture.menu({"/a"}, &failure));
  EXPECT_EQ(failure, Failure::kBadReply);
  // Mended: the next menu comes.
  fixture.bus.setMode("normal");
  EXPECT_TRUE(fixture.menu({"/a"}, &failure));
}

TEST(PluginFaults, AServiceDyingDuringARequestIsStartedAgainForTheNext) {
  ClientOnBus fixture;
  Failure failure;
  ASSERT_TRUE(fixture.menu({"/a"}, &failure));
  pid_t before = fixture.bus.servicePid();
  fixture.bus.setMode("die");
  EXPECT_FALSE(fixture.menu({"/a"}, &failure));
  EXPECT_EQ(failure, Failure::kDisconnected);
  fixture.bus.setMode("normal");
  // The client started a new one by itself.
  EXPECT_TRUE(eventually([&] {
    pid_t now = fixture.bus.servicePid();
    return now != 0 && now != before;
  }));
  EXPECT_TRUE(fixture.menu({"/a"}, &failure)) << int(failure);
}

TEST(PluginFaults, AHungServiceCostsOneDeadlineThenNothingUntilItAnswers) {
  ClientOnBus fixture;
  Failure failure;
  ASSERT_TRUE(fixture.menu({"/a"}, &failure));
  pid_t service = fixture.bus.servicePid();
  ASSERT_GT(service, 0);
  ASSERT_EQ(kill(service, SIGSTOP), 0);
  // A deferred menu (the file managers' contextual menus) waits no longer than any other.
  auto selection = std::make_shared<DeferredSelection>();
  selection->adopt(g_file_new_for_path("/a"));
  EXPECT_FALSE(fixture.client->deferredMenu(kItemsMenu, selection, "/", Context{}, &failure));
  EXPECT_EQ(failure, Failure::kTimedOut);
  // No more waiting: not asked while the probe goes unanswered (the probe times out and goes
  // again meanwhile).
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(fixture.menu({"/a"}, &failure));
    EXPECT_EQ(failure, Failure::kBackingOff);
    EXPECT_FALSE(fixture.client->deferredMenu(kItemsMenu, selection, "/", Context{}, &failure));
    EXPECT_EQ(failure, Failure::kBackingOff);
    pump();
  }
  EXPECT_TRUE(fixture.client->backingOff());
  ASSERT_EQ(kill(service, SIGCONT), 0);
  EXPECT_TRUE(eventually([&] {
    pump();
    return !fixture.client->backingOff();
  }));
  EXPECT_TRUE(fixture.menu({"/a"}, &failure)) << int(failure);
}

TEST(PluginLabels, MnemonicsAndTooltips) {
  struct Case {
    std::string title, label;
  } cases[] = {
      {"Copy Path", "_Copy Path"},
      {"Copy Path As", "_Copy Path As"},
      {"  Names Only", "  _Names Only"},
      {"Kopiere _Pfad", "Kopiere _Pfad"},  // marks its own
      {"a__b", "_a____b"},                 // "__" marks nothing: both are literal
      {"snake_", "_snake__"},              // nor does a trailing underscore
      {"Élément", "_Élément"},
      {"パスをコピー", "_パスをコピー"},
      {"…", "…"},
  };
  for (const Case& c : cases) EXPECT_EQ(mnemonicLabel(c.title), c.label) << c.title;
  EXPECT_EQ(itemTooltip("", "Copy Path", false), "Trovik: Copy Path");
  EXPECT_EQ(itemTooltip("Copy Path As", "Names Only", false), "Trovik: Copy Path As ▸ Names Only");
}

}  // namespace

int main(int argc, char** argv) {
  int status = fake_service::runIfAsked(argc, argv);
  if (status >= 0) return status;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
