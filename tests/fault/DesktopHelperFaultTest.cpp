// The service and its desktop helper under the faults a stopped or slow helper brings (label
// desktop, under scripts/with-desktop.sh): copies sent while the helper is stopped all arrive, in
// order, after the service has left; the helper then leaves cleanly (exit status 0, which an
// AddressSanitizer report or a crash on the way out would change) once another client takes the
// CLIPBOARD; menus are answered while an action waits on the stopped helper; and the helper gives
// back the memory of a large copy once a small one replaces it. The CLIPBOARD is read by xclip.
#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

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

// The process ids of the desktop helpers serving this display, one a line.
std::string helpers() {
  return run({"sh", "-c",
              "for p in $(pgrep -x trovik-desktop); do"
              "  tr '\\0' '\\n' </proc/$p/environ | grep -qxF \"DISPLAY=$DISPLAY\" && echo $p;"
              " done"})
      .out;
}

int onlyHelper() {
  std::string pids = helpers();
  if (pids.empty() || pids.find('\n') != pids.size() - 1) return 0;
  return std::stoi(pids);
}

// Resident memory in kB, from /proc/PID/status.
long residentKB(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Another client takes the CLIPBOARD: xclip, which stays to serve it (away from our pipes).
void takeClipboard() {
  run({"sh", "-c", "xclip -selection clipboard -i /dev/null >/dev/null 2>&1"});
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

class DesktopHelperFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    // The service starts the helper through this script, which writes its exit status.
    const std::string real = activationExec();
    const std::string helper = real.substr(0, real.rfind('/')) + "/trovik-desktop";
    writeFile(wrapper(), "#!/bin/sh\n'" + helper + "'\necho $? >'" + statusFile() + "'\n");
    ASSERT_EQ(::chmod(wrapper().c_str(), 0755), 0);
  }
  void TearDown() override {
    if (stopped_ > 0) kill(stopped_, SIGCONT);
    if (client_) g_object_unref(client_);
    client_ = nullptr;
    bus_.reset();
    takeClipboard();
    EXPECT_TRUE(eventually([] { return helpers().empty(); }, 30)) << helpers();
  }
  std::string wrapper() const { return files_ / "desktop-wrapper.sh"; }
  std::string statusFile() const { return files_ / "helper-status"; }

  void start(const std::string& idleSeconds) {
    bus_ = std::make_unique<PrivateBus>(
        std::vector<std::string>{"--user-home", home_.path(), "--idle-exit", idleSeconds,
                                 "--desktop-program", wrapper()},
        environment());
    client_ = bus_->connect();
  }
  // "Copy Path" (item 1, the paths style) of one path; its menu is answered first.
  void copy(const std::string& path) {
    Reply menu = call(client_, "GetMenu", menuParameters(0, {path}));
    ASSERT_TRUE(menu.ok()) << menu.message;
    Reply done =
        call(client_, "Activate", g_variant_new("(tu@a{sv})", menuOf(menu).id, 1u, emptyContext()));
    ASSERT_TRUE(done.ok()) << done.message;
  }
  void stopHelper() {
    stopped_ = onlyHelper();
    ASSERT_GT(stopped_, 0) << helpers();
    ASSERT_EQ(kill(stopped_, SIGSTOP), 0);
  }
  void continueHelper() {
    ASSERT_EQ(kill(stopped_, SIGCONT), 0);
    stopped_ = 0;
  }

  TempDir home_;
  TempDir files_;
  std::unique_ptr<PrivateBus> bus_;
  GDBusConnection* client_ = nullptr;
  int stopped_ = 0;
};

// A helper stopped during a copy, sixty more copies, the service leaving on its idle time, the
// helper continued: the CLIPBOARD holds the last copy; the helper leaves with status 0 when xclip
// takes the CLIPBOARD. Sixty, not twenty: twenty copies' results (their panels' pictures and fades)
// fit in the socket's buffer here, so they would arrive even from a service that did not wait for
// the helper to take what it had sent.
TEST_F(DesktopHelperFaultTest, CopiesToAStoppedHelperArriveInOrderAfterTheServiceHasLeft) {
  start("1");
  const std::string first = "/tmp/copy 0";
  ASSERT_EQ(hostCopy(home_.path(), {"--select", first}, "copyPaths:", environment()), first);
  copy(first);
  ASSERT_TRUE(eventually([&] { return clipboardText() == first; }, 30));
  stopHelper();
  std::string last;
  for (int i = 1; i <= 60; ++i) {
    last = "/tmp/copy " + std::to_string(i);
    copy(last);
  }
  // Gone from the bus: the service left on its idle time.
  ASSERT_TRUE(eventually([&] { return bus_->servicePid(client_) == 0; }, 60));
  continueHelper();
  EXPECT_TRUE(eventually([&] { return clipboardText() == last; }, 30))
      << clipboardText().value_or("(none)");
  EXPECT_FALSE(readFile(statusFile()));  // it serves the copy
  takeClipboard();
  // The status once written whole: the shell makes the file before it writes.
  EXPECT_TRUE(eventually(
      [&] { return readFile(statusFile()).value_or("").find('\n') != std::string::npos; }, 30));
  EXPECT_EQ(readFile(statusFile()).value_or("(none)"), "0\n");
}

// While an action waits on the stopped helper (which answers no Place() within a second), a menu
// is answered at once: the worker is not held for the helper. The bound is a hang's, not a speed
// goal; the time measured is printed.
TEST_F(DesktopHelperFaultTest, MenusAreAnsweredWhileAnActionWaitsOnAStoppedHelper) {
  start("600");
  copy("/tmp/before");
  ASSERT_TRUE(eventually([&] { return clipboardText() == "/tmp/before"; }, 30));
  stopHelper();
  for (int i = 0; i < 3; ++i) {
    const std::string path = "/tmp/waiting " + std::to_string(i);
    copy(path);  // answered once queued; the action waits on the helper
    auto asked = std::chrono::steady_clock::now();
    Reply menu = call(client_, "GetMenu", menuParameters(0, {path + " menu"}));
    const double took = millisecondsSince(asked);
    ASSERT_TRUE(menu.ok()) << menu.message;
    std::printf("menu while an action waits on a stopped helper: %.1f ms\n", took);
    EXPECT_LT(took, 500) << "the menu waited behind the action";
  }
  continueHelper();
  EXPECT_TRUE(eventually([&] { return clipboardText() == "/tmp/waiting 2"; }, 30))
      << clipboardText().value_or("(none)");
}

// After a copy of some 20 MB (read by xclip, so that GTK served it) is replaced by a small one, the
// helper holds no more than 5 MB above what it held with small copies alone.
TEST_F(DesktopHelperFaultTest, AHelperGivesBackALargeCopysMemoryWhenASmallOneReplacesIt) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "sanitizer builds keep their own allocator, which holds what is freed";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  GTEST_SKIP() << "sanitizer builds keep their own allocator, which holds what is freed";
#endif
#endif
  start("600");
  for (const char* path : {"/tmp/small 1", "/tmp/small 2"}) {
    copy(path);
    ASSERT_TRUE(eventually([&] { return clipboardText() == path; }, 30));
  }
  const int helper = onlyHelper();
  ASSERT_GT(helper, 0);
  const long small = residentKB(helper);

  std::string bytes;
  std::size_t textSize = 0;
  for (int i = 0; i < 1000000; ++i) {
    std::string path = "/srv/data/item " + std::to_string(i);
    textSize += path.size() + 1;
    bytes += path + '\0';
  }
  int fd = memfdWith(bytes, kSealed);
  ASSERT_GE(fd, 0);
  GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);
  Reply menu = call(
      client_, "GetMenuFromFd",
      g_variant_new("(uhu@ay@a{sv})", 0u, 0, 1000000u,
                    g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "/srv", 4, 1), emptyContext()),
      fds);
  g_object_unref(fds);
  ASSERT_TRUE(menu.ok()) << menu.message;
  // Twice: once the first copy's memory has gone back, the allocator keeps blocks of that size
  // on its heap rather than map them afresh.
  for (int time = 0; time < 2; ++time) {
    SCOPED_TRACE(time);
    takeClipboard();
    Reply done =
        call(client_, "Activate", g_variant_new("(tu@a{sv})", menuOf(menu).id, 1u, emptyContext()));
    ASSERT_TRUE(done.ok()) << done.message;
    std::optional<std::string> got;
    ASSERT_TRUE(
        eventually([&] { return (got = clipboardText()) && got->size() + 1 >= textSize; }, 60))
        << (got ? got->size() : 0) << " bytes";
  }
  const long large = residentKB(helper);

  copy("/tmp/small 3");
  ASSERT_TRUE(eventually([&] { return clipboardText() == "/tmp/small 3"; }, 30));
  // What GTK held to serve the large copy goes once that transfer has ended: the memory comes back
  // within the deadline, or never.
  long after = 0;
  EXPECT_TRUE(eventually([&] { return (after = residentKB(helper)) - small < 5 * 1024; }, 15));
  std::printf(
      "helper resident: %ld kB with small copies, %ld kB with the large one, %ld kB after\n", small,
      large, after);
  EXPECT_EQ(onlyHelper(), helper);
}

// A plugin's action on a deferred menu whose service has forgotten it (the service left when
// idle, or another instance runs now): the plugin library still holds the selection, asks for the
// menu again and the copy is made; no click does nothing.
TEST_F(DesktopHelperFaultTest, AnActionOnAMenuTheServiceForgotStillCopies) {
  struct Paths : trovik_plugin::KeptSelection {
    std::vector<std::string> list;
    std::vector<std::string> paths() const override { return list; }
  };
  for (bool anotherRuns : {false, true}) {
    SCOPED_TRACE(anotherRuns ? "another service runs" : "no service runs");
    TearDown();
    start("0.3");
    const std::string path = anotherRuns ? "/tmp/forgotten by the next" : "/tmp/forgotten";
    trovik_plugin::ClientOptions options;
    options.connection = client_;
    trovik_plugin::Client plugin(options);
    auto selection = std::make_shared<Paths>();
    selection->list = {path};
    std::optional<trovik_plugin::Menu> menu =
        plugin.deferredMenu(trovik_plugin::kItemsMenu, selection, "", trovik_plugin::Context{});
    ASSERT_TRUE(menu);
    ASSERT_FALSE(menu->items.empty());
    ASSERT_EQ(menu->items.front().title, "Copy Path");
    ASSERT_TRUE(eventually([&] { return bus_->servicePid(client_) == 0; }, 30));
    if (anotherRuns) {
      GDBusConnection* other = bus_->connect();
      Reply started = call(other, "GetMenu", menuParameters(0, {"/tmp/other"}));
      ASSERT_TRUE(started.ok()) << started.message;
      g_object_unref(other);
    }
    takeClipboard();
    plugin.activate(menu->id, menu->items.front().id, trovik_plugin::Context{});
    EXPECT_TRUE(eventually(
        [&] {
          while (g_main_context_iteration(nullptr, FALSE)) {
          }
          return clipboardText() == path;
        },
        30))
        << clipboardText().value_or("(none)");
  }
}

// A process of the backend that ends while a panel shows ends cleanly: no static destructor takes a
// window apart after what it needs has gone (a use-after-free under AddressSanitizer before).
TEST(DesktopTeardownTest, AProcessEndingWhileAPanelShowsEndsCleanly) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  ProcessResult probe = run({TROVIK_PANEL_AT_EXIT_PROBE});
  EXPECT_EQ(probe.exitCode, 0) << probe.err;
  EXPECT_EQ(probe.err.find("AddressSanitizer"), std::string::npos) << probe.err;
}

// An X11 display that takes connections and never answers: a listening socket at a display number
// no server has (its lock file taken, as an X server takes it), in the abstract namespace where
// Xlib looks first.
class SilentDisplay {
 public:
  SilentDisplay() {
    for (int number = 200; number < 400 && fd_ < 0; ++number) {
      const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
      int made = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0444);
      if (made < 0) continue;
      ::close(made);
      int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
      std::memcpy(address.sun_path + 1, name.data(), name.size());
      socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
      if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(fd, 8) == 0) {
        fd_ = fd;
        lock_ = lock;
        display_ = ":" + std::to_string(number);
      } else {
        ::close(fd);
        ::unlink(lock.c_str());
      }
    }
  }
  ~SilentDisplay() {
    if (fd_ >= 0) ::close(fd_);
    if (!lock_.empty()) ::unlink(lock_.c_str());
  }
  const std::string& display() const { return display_; }

 private:
  int fd_ = -1;
  std::string lock_, display_;
};

// The first action starts the helper, which opens a display that never answers: the service's
// main loop goes on answering menus meanwhile (it waited up to 20 s for the display before).
TEST(DesktopHelperStartTest, MenusAreAnsweredWhileTheHelperOpensADisplayThatDoesNotAnswer) {
  SilentDisplay silent;
  ASSERT_FALSE(silent.display().empty());
  TempDir home;
  PrivateBus bus({"--user-home", home.path(), "--idle-exit", "600"},
                 {"LANG=en_US.UTF-8", "LC_ALL=", "LANGUAGE=", "DISPLAY=" + silent.display()});
  GDBusConnection* client = bus.connect();
  Reply menu = call(client, "GetMenu", menuParameters(0, {"/tmp/first"}));
  ASSERT_TRUE(menu.ok()) << menu.message;
  // The action's answer waits for the helper; it is not waited for here.
  g_dbus_connection_call(client, "org.trovik.Extension", "/org/trovik/Extension",
                         "org.trovik.Extension1", "Activate",
                         g_variant_new("(tu@a{sv})", menuOf(menu).id, 1u, emptyContext()), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  g_dbus_connection_flush_sync(client, nullptr, nullptr);
  for (int i = 0; i < 3; ++i) {
    auto asked = std::chrono::steady_clock::now();
    Reply another =
        call(client, "GetMenu", menuParameters(0, {"/tmp/another " + std::to_string(i)}));
    const double took = millisecondsSince(asked);
    ASSERT_TRUE(another.ok()) << another.message;
    std::printf("menu while the helper opens a silent display: %.1f ms\n", took);
    EXPECT_LT(took, 500) << "the menu waited for the display";
  }
  g_object_unref(client);
}

}  // namespace
