// The service on an X11 display (label desktop, under scripts/with-desktop.sh): each menu item's
// action puts on the display's CLIPBOARD, read by xclip, exactly what trovik-host copies with the
// extension in its own process; a million paths by memfd; and the copy still pastes after the
// service has left, from its desktop helper, which leaves once another client takes the
// CLIPBOARD.
#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>

#include "host/plugins/common/Client.h"
#include "tests/service/ServiceBus.h"

using namespace testing_support;
using namespace service_test;

namespace {

constexpr int kSealed = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

std::vector<std::string> environment() {
  const char* display = std::getenv("DISPLAY");
  return {"LANG=en_US.UTF-8",
          "LC_ALL=", "LANGUAGE=", std::string("DISPLAY=") + (display ? display : "")};
}

std::optional<std::string> clipboardText() {
  ProcessResult r = run({"xclip", "-selection", "clipboard", "-o"});
  if (r.exitCode != 0) return std::nullopt;
  return r.out;
}

bool clipboardBecomes(const std::string& text, double seconds = 30) {
  return eventually([&] { return clipboardText() == text; }, seconds);
}

// Desktop helpers serving this display (others may run for other displays).
std::string helperCount() {
  return run({"sh", "-c",
              "for p in $(pgrep -x trovik-desktop); do"
              "  tr '\\0' '\\n' </proc/$p/environ | grep -qxF \"DISPLAY=$DISPLAY\" && echo $p;"
              " done | wc -l"})
      .out;
}

// Whether the process has a library whose file name holds `name` mapped.
bool maps(int pid, const std::string& name) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.find(name) != std::string::npos) return true;
  }
  return false;
}

Reply activate(GDBusConnection* client, std::uint64_t menu, std::uint32_t item) {
  return call(client, "Activate", g_variant_new("(tu@a{sv})", menu, item, emptyContext()));
}

class ServiceDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  }
  // `busEnvironment`: what the bus and the service it starts see (default: the display's).
  void start(const std::vector<std::string>& extra = {},
             std::optional<std::vector<std::string>> busEnvironment = std::nullopt) {
    std::vector<std::string> args = {"--user-home", home_.path()};
    args.insert(args.end(), extra.begin(), extra.end());
    bus_ = std::make_unique<PrivateBus>(args, busEnvironment.value_or(environment()));
    client_ = bus_->connect();
  }
  void TearDown() override {
    if (client_) g_object_unref(client_);
    client_ = nullptr;
    bus_.reset();
    // The helper outlives its service while it owns the CLIPBOARD; it leaves once another client
    // takes it.
    run({"sh", "-c", "xclip -selection clipboard -i /dev/null >/dev/null 2>&1"});
    EXPECT_TRUE(eventually([] { return helperCount() == "0\n"; }, 30)) << helperCount();
  }
  TempDir home_;
  std::unique_ptr<PrivateBus> bus_;
  GDBusConnection* client_ = nullptr;
};

TEST_F(ServiceDesktopTest, EveryItemCopiesWhatTheExtensionCopiesInItsOwnProcess) {
  start();
  // Bytes that are not UTF-8, quotes, spaces, a folder.
  const std::vector<std::string> paths = {"/tmp/a b/it's \"here\".txt", "/tmp/caf\xc3\xa9",
                                          "/tmp/raw \xff\xfe bytes", "/tmp/folder/"};
  std::vector<std::string> selectArgs;
  for (const std::string& path : paths) selectArgs.insert(selectArgs.end(), {"--select", path});
  for (bool shell : {false, true}) {
    SCOPED_TRACE(shell ? "shell default" : "paths default");
    ASSERT_TRUE(setShellDefaultOf(home_.path(), shell, environment()));
    std::vector<HostItem> expected = hostMenuOf(home_.path(), "items", environment());
    Reply reply = call(client_, "GetMenu", menuParameters(0, paths, "/tmp"));
    ASSERT_TRUE(reply.ok()) << reply.message;
    Menu menu = menuOf(reply);
    ASSERT_EQ(menu.entries.size(), expected.size());
    std::string previous;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      if (expected[i].action.empty()) continue;
      SCOPED_TRACE(expected[i].title);
      std::string text = hostCopy(home_.path(), selectArgs, expected[i].action, environment());
      ASSERT_FALSE(text.empty());
      if (text == previous) {
        // Same text as the last copy: clear the CLIPBOARD to see this one arrive.
        run({"xclip", "-selection", "clipboard", "-i", "/dev/null"});
      }
      Reply done = activate(client_, menu.id, menu.entries[i].id);
      ASSERT_TRUE(done.ok()) << done.message;
      EXPECT_TRUE(clipboardBecomes(text)) << clipboardText().value_or("(none)");
      previous = text;
    }
  }
}

TEST_F(ServiceDesktopTest, AMillionPathsByMemfdReachTheClipboard) {
  start();
  std::string bytes;
  for (int i = 0; i < 1000000; ++i) bytes += "/srv/data/item " + std::to_string(i) + '\0';
  TempDir files;
  writeFile(files / "selection", bytes);
  std::string expected =
      hostCopy(home_.path(), {"--select-from", files / "selection"}, "copyPlain:", environment());
  int fd = memfdWith(bytes, kSealed);
  ASSERT_GE(fd, 0);
  GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);
  Reply reply = call(
      client_, "GetMenuFromFd",
      g_variant_new("(uhu@ay@a{sv})", 0u, 0, 1000000u,
                    g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "/srv", 4, 1), emptyContext()),
      fds);
  g_object_unref(fds);
  ASSERT_TRUE(reply.ok()) << reply.message;
  Menu menu = menuOf(reply);
  std::vector<HostItem> items = hostMenuOf(home_.path(), "items", environment());
  std::uint32_t plain = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].action == "copyPaths:") plain = static_cast<std::uint32_t>(i + 1);
  }
  ASSERT_NE(plain, 0u);
  Reply activated = activate(client_, menu.id, plain);
  ASSERT_TRUE(activated.ok()) << activated.message;
  std::optional<std::string> got;
  EXPECT_TRUE(eventually([&] { return (got = clipboardText()) == expected; }, 60))
      << (got ? got->size() : 0) << " bytes, " << expected.size() << " expected";
}

// A helper that dies takes its copy with it (as any owner of the CLIPBOARD does); the next copy
// starts another, and the service answers on.
TEST_F(ServiceDesktopTest, AHelperThatDiedIsStartedAgainForTheNextCopy) {
  start();
  for (const std::string path : {"/tmp/before the helper died", "/tmp/after it died"}) {
    SCOPED_TRACE(path);
    const std::string text =
        hostCopy(home_.path(), {"--select", path}, "copyPaths:", environment());
    Reply reply = call(client_, "GetMenu", menuParameters(0, {path}));
    ASSERT_TRUE(reply.ok()) << reply.message;
    Reply activated = activate(client_, menuOf(reply).id, 1);
    ASSERT_TRUE(activated.ok()) << activated.message;
    EXPECT_TRUE(clipboardBecomes(text)) << clipboardText().value_or("(none)");
    run({"sh", "-c",
         "for p in $(pgrep -x trovik-desktop); do"
         "  tr '\\0' '\\n' </proc/$p/environ | grep -qxF \"DISPLAY=$DISPLAY\" && kill -KILL $p;"
         " done"});
    EXPECT_TRUE(eventually([] { return helperCount() == "0\n"; })) << helperCount();
  }
}

// Whether it leaves when idle or when told to (SIGTERM), its helper serves the copy from then on.
TEST_F(ServiceDesktopTest, TheCopyPastesAfterTheServiceHasLeft) {
  for (bool terminated : {false, true}) {
    SCOPED_TRACE(terminated ? "SIGTERM" : "idle");
    TearDown();
    start({"--idle-exit", terminated ? "600" : "0.3"});
    const std::string path = terminated ? "/tmp/terminated copy" : "/tmp/idle copy";
    const std::string text =
        hostCopy(home_.path(), {"--select", path}, "copyPaths:", environment());
    Reply reply = call(client_, "GetMenu", menuParameters(0, {path}));
    ASSERT_TRUE(reply.ok()) << reply.message;
    const int pid = bus_->servicePid(client_);
    ASSERT_GT(pid, 0);
    Reply activated = activate(client_, menuOf(reply).id, 1);  // Copy Path: the default style
    ASSERT_TRUE(activated.ok()) << activated.message;
    ASSERT_TRUE(clipboardBecomes(text));
    // The display is the helper's: no toolkit in the service, however long it stays.
    EXPECT_FALSE(maps(pid, "libgtk-3"));
    EXPECT_FALSE(maps(pid, "libgdk-3"));
    // Idle, it stays while its panel shows, then leaves.
    if (terminated) kill(pid, SIGTERM);
    EXPECT_TRUE(eventually([&] { return bus_->servicePid(client_) == 0; }, 30));
    EXPECT_EQ(clipboardText(), text);
  }
}

// The session model: the bus (and the service it starts) knows no display and no language; the
// file manager's plugin library sends its own. Its menu is in the caller's German, its copy lands
// on the caller's display; a display that cannot be opened is told to the caller, in German, and
// nothing is copied.
TEST_F(ServiceDesktopTest, TheCallersDisplayAndLanguageServeItsCopy) {
  start({}, std::vector<std::string>{
                "DISPLAY=", "XAUTHORITY=", "LANG=", "LC_ALL=", "LC_MESSAGES=", "LANGUAGE="});
  // The file manager's environment: this process's display, German.
  struct Saved {
    std::string name;
    std::optional<std::string> value;
  };
  std::vector<Saved> saved;
  for (const char* name : {"LANG", "LC_ALL", "LC_MESSAGES", "LANGUAGE"}) {
    const char* value = g_getenv(name);
    saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    g_unsetenv(name);
  }
  g_setenv("LANG", "de_DE.UTF-8", TRUE);
  std::vector<std::string> shown;
  trovik_plugin::ClientOptions options;
  options.connection = client_;
  options.menuDeadlineMs = 30000;  // the service starts by activation, on a busy machine
  options.log = [](const std::string&) {};
  options.showFailure = [&](const std::string& message) { shown.push_back(message); };
  auto client = std::make_unique<trovik_plugin::Client>(options);
  const std::string path = "/tmp/a copy on the caller's display";
  trovik_plugin::Context context;
  context.display = "x11";
  trovik_plugin::Failure failure;
  std::optional<trovik_plugin::Menu> menu =
      client->menu(trovik_plugin::kItemsMenu, {path}, "/tmp", context, &failure);
  ASSERT_TRUE(menu) << int(failure);
  ASSERT_FALSE(menu->items.empty());
  EXPECT_EQ(menu->items[0].title, "Pfad kopieren");
  const std::string text = hostCopy(home_.path(), {"--select", path}, "copyPaths:", environment());
  run({"sh", "-c", "xclip -selection clipboard -i /dev/null >/dev/null 2>&1"});
  client->activate(menu->id, menu->items[0].id, context);
  EXPECT_TRUE(clipboardBecomes(text)) << clipboardText().value_or("(none)");
  // A display with no server: told, and the CLIPBOARD keeps what it had.
  int dead = 99;
  while (g_file_test(("/tmp/.X11-unix/X" + std::to_string(dead)).c_str(), G_FILE_TEST_EXISTS))
    ++dead;
  context.x11Display = ":" + std::to_string(dead);
  client->activate(menu->id, menu->items[0].id, context);
  EXPECT_TRUE(eventually([&] {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return !shown.empty();
  }));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("Trovik konnte nicht kopieren"), std::string::npos) << shown[0];
  EXPECT_NE(shown[0].find(*context.x11Display), std::string::npos) << shown[0];
  EXPECT_EQ(clipboardText(), text);
  client.reset();
  for (const Saved& variable : saved) {
    if (variable.value) {
      g_setenv(variable.name.c_str(), variable.value->c_str(), TRUE);
    } else {
      g_unsetenv(variable.name.c_str());
    }
  }
}

}  // namespace
