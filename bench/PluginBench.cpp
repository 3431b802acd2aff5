// What a file manager pays for Trovik through the plugin library, against the build's extension
// service on a private bus of the benchmark's own (started by activation from the build tree):
// a menu round trip for 1 and for 100,000 selected items, beside a bare D-Bus round trip to the
// same service as the peer, and (on a display) a copy of 100,000 items from the plugin's call to
// the text xclip reads.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>
#include <cstdio>
#include <cstdlib>

#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "bench/BenchSupport.h"
#include "host/plugins/common/Client.h"

extern char** environ;

namespace {

// A private session bus whose service folder is the build tree's.
class PrivateBus {
 public:
  PrivateBus() {
    std::string dir = benchHome() + "/bus";
    mkdir(dir.c_str(), 0700);
    std::ofstream(dir + "/bus.conf")
        << "<busconfig><type>session</type><listen>unix:dir=" << dir
        << "</listen><auth>EXTERNAL</auth><servicedir>" << TROVIK_SERVICE_DIR
        << "</servicedir><policy context='default'><allow send_destination='*' eavesdrop='true'/>"
           "<allow eavesdrop='true'/><allow own='*'/></policy></busconfig>";
    int out[2];
    if (pipe(out) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string config = "--config-file=" + dir + "/bus.conf";
    char* argv[] = {const_cast<char*>("dbus-daemon"), config.data(), const_cast<char*>("--nofork"),
                    const_cast<char*>("--print-address=1"), nullptr};
    if (posix_spawnp(&daemon_, "dbus-daemon", &actions, nullptr, argv, environ) != 0) std::abort();
    close(out[1]);
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') address_.push_back(c);
    close(out[0]);
    connection_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!connection_) std::abort();
    g_dbus_connection_set_exit_on_close(connection_, FALSE);
  }
  ~PrivateBus() {
    g_object_unref(connection_);
    kill(daemon_, SIGTERM);
    waitpid(daemon_, nullptr, 0);
  }
  GDBusConnection* connection() const { return connection_; }

 private:
  pid_t daemon_ = 0;
  std::string address_;
  GDBusConnection* connection_ = nullptr;
};

PrivateBus& bus() {
  // Stopped when the benchmark ends (the client below, never destroyed, keeps its connection).
  static PrivateBus bus;
  return bus;
}

trovik_plugin::Client& client() {
  static trovik_plugin::Client* client = [] {
    trovik_plugin::ClientOptions options;
    options.connection = bus().connection();
    options.menuDeadlineMs = 10000;  // measured here, not cut short
    return new trovik_plugin::Client(options);
  }();
  return *client;
}

const std::vector<std::string>& paths(std::size_t count) {
  static std::map<std::size_t, std::vector<std::string>> made;
  auto& p = made[count];
  if (p.empty()) p = typicalPaths(count);
  return p;
}

void menuRoundTrip(benchmark::State& state) {
  const auto& selection = paths(static_cast<std::size_t>(state.range(0)));
  trovik_plugin::Failure failure;
  if (!client().menu(trovik_plugin::kItemsMenu, selection, "/Users", {}, &failure)) {
    state.SkipWithError("no menu from the service");
    return;
  }
  long faults = pageFaults();
  for (auto _ : state) {
    auto menu = client().menu(trovik_plugin::kItemsMenu, selection, "/Users", {}, &failure);
    if (!menu) state.SkipWithError("no menu from the service");
    benchmark::DoNotOptimize(menu);
  }
  state.counters["page_faults"] =
      benchmark::Counter(double(pageFaults() - faults), benchmark::Counter::kAvgIterations);
}

// The peer: a bare round trip to the same service (a property read from its main loop).
void BM_ServiceRoundTrip(benchmark::State& state) {
  client().warmUp();
  for (auto _ : state) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus().connection(), trovik_plugin::kBusName, trovik_plugin::kObjectPath,
        "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", trovik_plugin::kInterface, "Revision"), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (!reply) state.SkipWithError("the service does not answer");
    if (reply) g_variant_unref(reply);
  }
}

void BM_MenuRoundTrip(benchmark::State& state) {
  menuRoundTrip(state);
}

// Copy Path over 100,000 items: from Activate to the whole text readable by xclip.
void BM_CopyThroughServiceToXclip(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no display (run under scripts/with-desktop.sh)");
    return;
  }
  const auto& selection = paths(static_cast<std::size_t>(state.range(0)));
  std::size_t expected = 0;
  for (const auto& p : selection) expected += p.size() + 1;
  expected -= 1;
  trovik_plugin::Failure failure;
  for (auto _ : state) {
    state.PauseTiming();
    std::system("printf x | xclip -selection clipboard -i -loops 1 >/dev/null 2>&1 &");
    auto menu = client().menu(trovik_plugin::kItemsMenu, selection, "/Users", {}, &failure);
    while (std::system("xclip -o -selection clipboard 2>/dev/null | grep -qx x") != 0) {
    }
    state.ResumeTiming();
    if (!menu || menu->items.empty()) {
      state.SkipWithError("no menu from the service");
      break;
    }
    client().activate(menu->id, menu->items[0].id, {});
    std::size_t size = 0;
    while (size != expected) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      FILE* in = popen("xclip -o -selection clipboard -t UTF8_STRING 2>/dev/null | wc -c", "r");
      if (!in || std::fscanf(in, "%zu", &size) != 1) size = 0;
      if (in) pclose(in);
    }
  }
}

}  // namespace

// Alternating, as the pairs are compared: peer, then menus, then the peer again.
BENCHMARK(BM_ServiceRoundTrip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MenuRoundTrip)->Arg(1)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyThroughServiceToXclip)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(10);
