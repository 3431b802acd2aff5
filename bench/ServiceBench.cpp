// The extension service's own figures, on a private bus of the benchmark's own whose service
// folder is the build tree's (run it under scripts/with-desktop.sh, as the service runs on a
// display):
//  - a cold start by D-Bus activation: from a GetMenu call with no service running to its
//    answer, paired with its peer, a cold trovik-host on the same display making the same menu
//    with the extension in its own process; the two alternate (A B A B ...), and the counters
//    give both medians and the median of the per-pair ratios;
//  - the service's resident memory once idle: fresh after one menu, and after a copy of 1 and of
//    100,000 items (menu by memfd, the action, its panel gone), with its page faults. The copy's
//    text is on the CLIPBOARD of the service's desktop helper, a process of its own that these
//    figures leave out; the menu's selection stays in the service while its caller (this
//    benchmark) is on the bus.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  if (values.empty()) return 0;
  std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

class Bus {
 public:
  Bus() {
    std::string dir = benchHome() + "/service-bus";
    mkdir(dir.c_str(), 0700);
    std::ofstream(dir + "/bus.conf")
        << "<busconfig><type>session</type><listen>unix:dir=" << dir
        << "</listen><auth>EXTERNAL</auth><servicedir>" << TROVIK_SERVICE_DIR
        << "</servicedir><policy context='default'><allow send_destination='*' eavesdrop='true'/>"
           "<allow eavesdrop='true'/><allow own='*'/></policy></busconfig>";
    std::string command =
        "dbus-daemon --config-file=" + dir + "/bus.conf --fork --print-address=1 --print-pid=1";
    FILE* out = popen(command.c_str(), "r");
    char line[512];
    if (!out || !fgets(line, sizeof line, out)) std::abort();
    address_ = line;
    address_.erase(address_.find_last_not_of('\n') + 1);
    if (!fgets(line, sizeof line, out)) std::abort();
    pid_ = std::atoi(line);
    pclose(out);
    connection_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!connection_) std::abort();
  }
  ~Bus() {
    stopService();
    g_object_unref(connection_);
    kill(pid_, SIGTERM);
  }

  int servicePid() {
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetConnectionUnixProcessID", g_variant_new("(s)", "org.trovik.Extension"),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, nullptr);
    if (!reply) return 0;
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    return static_cast<int>(pid);
  }
  void stopService() {
    if (int pid = servicePid()) {
      kill(pid, SIGKILL);
      while (servicePid() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // GetMenu of the items' kind; the menu's id (0 on failure).
  guint64 menu(GVariant* parameters, GUnixFDList* fds = nullptr) {
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        connection_, "org.trovik.Extension", "/org/trovik/Extension", "org.trovik.Extension1",
        fds ? "GetMenuFromFd" : "GetMenu", parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 60000, fds,
        nullptr, nullptr, nullptr);
    if (!reply) return 0;
    guint64 id = 0;
    g_variant_get(reply, "(t@a(uusbsay))", &id, nullptr);
    g_variant_unref(reply);
    return id;
  }
  bool activate(guint64 menu) {
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.trovik.Extension", "/org/trovik/Extension", "org.trovik.Extension1",
        "Activate", g_variant_new("(tu@a{sv})", menu, 1u, g_variant_new("a{sv}", nullptr)), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 60000, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
    return reply != nullptr;
  }
  const std::string& address() const { return address_; }

 private:
  std::string address_;
  int pid_ = 0;
  GDBusConnection* connection_ = nullptr;
};

GVariant* oneItemMenu() {
  const char path[] = "/home/user/Documents/report.pdf";
  GVariant* item = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, path, sizeof path - 1, 1);
  return g_variant_new("(u@aay@ay@a{sv})", 0u, g_variant_new_array(nullptr, &item, 1),
                       g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "/home/user", 10, 1),
                       g_variant_new("a{sv}", nullptr));
}

// trovik-host, cold, making the same menu with the extension in its own process on the display.
double hostSeconds() {
  auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execl(TROVIK_HOST_BINARY, TROVIK_HOST_BINARY, "--desktop", "--select",
          "/home/user/Documents/report.pdf", "menu", "items", nullptr);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The processor time a process has used so far, in milliseconds.
double cpuMilliseconds(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream rest(all.substr(all.rfind(')') + 2));
  std::vector<std::string> fields;
  for (std::string field; rest >> field;) fields.push_back(field);
  // After the name: state(0) ... utime(11) stime(12), in clock ticks.
  if (fields.size() < 13) return 0;
  return (std::stod(fields[11]) + std::stod(fields[12])) * 1000 / sysconf(_SC_CLK_TCK);
}

void BM_ColdStartByActivation(benchmark::State& state) {
  Bus bus;
  std::vector<double> service, host, ratios, cpu;
  for (auto _ : state) {
    bus.stopService();
    auto start = Clock::now();
    if (!bus.menu(oneItemMenu())) state.SkipWithError("the service did not answer");
    double a = std::chrono::duration<double>(Clock::now() - start).count();
    cpu.push_back(cpuMilliseconds(bus.servicePid()));
    double b = hostSeconds();
    state.SetIterationTime(a);
    service.push_back(a * 1000);
    host.push_back(b * 1000);
    ratios.push_back(a / b);
  }
  state.counters["service_ms"] = median(service);
  state.counters["host_ms"] = median(host);
  state.counters["ratio"] = median(ratios);
  // The service's own processor time up to its first answer: what the wall time would be on an
  // idle machine, less the bus's share.
  state.counters["service_cpu_ms"] = median(cpu);
}
BENCHMARK(BM_ColdStartByActivation)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

struct Memory {
  double rssKB = 0, pssKB = 0, minorFaults = 0, majorFaults = 0;
};
Memory memoryOf(int pid) {
  Memory memory;
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  double value;
  std::string unit;
  std::string line;
  while (std::getline(rollup, line)) {
    std::istringstream fields(line);
    fields >> key >> value;
    if (key == "Rss:") memory.rssKB = value;
    if (key == "Pss:") memory.pssKB = value;
  }
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream rest(all.substr(all.rfind(')') + 2));
  std::vector<std::string> fields;
  for (std::string field; rest >> field;) fields.push_back(field);
  // After the name: state(0) ppid pgrp session tty tpgid flags minflt(7) cminflt majflt(9).
  if (fields.size() > 9) {
    memory.minorFaults = std::stod(fields[7]);
    memory.majorFaults = std::stod(fields[9]);
  }
  return memory;
}

void report(benchmark::State& state, const Memory& memory) {
  state.counters["rss_MB"] = memory.rssKB / 1024;
  state.counters["pss_MB"] = memory.pssKB / 1024;
  state.counters["minor_faults"] = memory.minorFaults;
  state.counters["major_faults"] = memory.majorFaults;
}

// Idle: no request for a while, the panel gone (it fades within two seconds).
void settle() {
  std::this_thread::sleep_for(std::chrono::seconds(4));
}

void BM_IdleResidentAfterOneMenu(benchmark::State& state) {
  Bus bus;
  for (auto _ : state) {
    bus.stopService();
    if (!bus.menu(oneItemMenu())) state.SkipWithError("the service did not answer");
    settle();
  }
  report(state, memoryOf(bus.servicePid()));
}
BENCHMARK(BM_IdleResidentAfterOneMenu)->Iterations(1)->Unit(benchmark::kSecond);

void BM_IdleResidentAfterACopy(benchmark::State& state) {
  Bus bus;
  std::string bytes;
  for (const std::string& path : typicalPaths(static_cast<std::size_t>(state.range(0))))
    bytes += path + '\0';
  for (auto _ : state) {
    bus.stopService();
    int fd = memfd_create("selection", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE);
    GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);
    guint64 menu =
        bus.menu(g_variant_new("(uhu@ay@a{sv})", 0u, 0, static_cast<guint32>(state.range(0)),
                               g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                               g_variant_new("a{sv}", nullptr)),
                 fds);
    g_object_unref(fds);
    if (!menu || !bus.activate(menu)) state.SkipWithError("no copy (is there a display?)");
    settle();
  }
  report(state, memoryOf(bus.servicePid()));
}
BENCHMARK(BM_IdleResidentAfterACopy)->Arg(1)->Arg(100000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
