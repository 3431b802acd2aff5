// Loaded with LD_PRELOAD into a file manager (TROVIK_PROBE_PROCESS names the program, "thunar" by
// default; any other process that inherits the variable is left alone), it measures what the
// file manager's main thread goes through:
// - the main loop's stalls: a 1 ms GLib timeout on the default main context, and the longest gap
//   between two of its ticks (a tick that comes late by N ms means the main thread was busy, or
//   blocked, for N ms: nothing else runs there between ticks);
// - each menu provider's call (thunarx_menu_provider_get_file_menu_items and
//   _get_folder_menu_items, interposed), by the provider's type name;
// - every opening of the settings file ("settings.plist") on the main thread.
// Control: a FIFO at $TROVIK_PROBE_FIFO takes one line per mark ("mark NAME"); at each, once two
// more ticks have come (so that a stall under way has ended), the probe appends to
// $TROVIK_PROBE_LOG
//   NAME gap=<longest gap ms> trovik=<Trovik's provider ms> others=<the other providers' ms>
//        calls=<Trovik's provider calls> settings=<settings openings on the main thread>
// for the time since the previous mark, and starts again from nothing.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <glib-object.h>
#include <glib.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

std::atomic<gint64> lastTick{0};
std::atomic<gint64> longestGap{0};  // µs
std::atomic<gint64> trovikTime{0};  // µs
std::atomic<gint64> otherTime{0};   // µs
std::atomic<long> trovikCalls{0};
std::atomic<long> settingsOpens{0};
std::atomic<unsigned long> ticks{0};
std::atomic<bool> active{false};
pid_t mainThread = 0;

gboolean tick(gpointer) {
  gint64 now = g_get_monotonic_time();
  gint64 gap = now - lastTick.exchange(now);
  gint64 longest = longestGap.load();
  while (gap > longest && !longestGap.compare_exchange_weak(longest, gap)) {
  }
  ++ticks;
  return G_SOURCE_CONTINUE;
}

void onMainThreadOpen(const char* path) {
  if (!active || !path || syscall(SYS_gettid) != mainThread) return;
  if (std::strstr(path, "settings.plist")) ++settingsOpens;
}

void controlLoop(std::string fifo, std::string log) {
  for (;;) {
    FILE* in = std::fopen(fifo.c_str(), "r");  // blocks until a writer comes
    if (!in) return;
    char line[256];
    while (std::fgets(line, sizeof line, in)) {
      std::string name(line);
      while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
      if (name.rfind("mark ", 0) != 0) continue;
      name = name.substr(5);
      // Two more ticks: a stall under way has ended and been counted.
      unsigned long from = ticks.load();
      while (ticks.load() < from + 2) g_usleep(1000);
      FILE* out = std::fopen(log.c_str(), "a");
      if (!out) continue;
      std::fprintf(out, "%s gap=%.2f trovik=%.2f others=%.2f calls=%ld settings=%ld\n",
                   name.c_str(), longestGap.exchange(0) / 1000.0, trovikTime.exchange(0) / 1000.0,
                   otherTime.exchange(0) / 1000.0, trovikCalls.exchange(0),
                   settingsOpens.exchange(0));
      std::fclose(out);
    }
    std::fclose(in);
  }
}

__attribute__((constructor)) void start() {
  const char* wanted = g_getenv("TROVIK_PROBE_PROCESS");
  if (!wanted) wanted = "thunar";
  if (std::strcmp(program_invocation_short_name, wanted) != 0) return;
  const char* fifo = g_getenv("TROVIK_PROBE_FIFO");
  const char* log = g_getenv("TROVIK_PROBE_LOG");
  if (!fifo || !log) return;
  mainThread = getpid();
  lastTick = g_get_monotonic_time();
  // The highest priority: the tick runs as soon as the main thread is free.
  g_timeout_add_full(G_PRIORITY_HIGH, 1, tick, nullptr, nullptr);
  std::thread(controlLoop, std::string(fifo), std::string(log)).detach();
  active = true;
}

template <typename Fn>
Fn next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

using Provide = GList* (*)(gpointer provider, gpointer window, gpointer what);

GList* timed(const char* name, gpointer provider, gpointer window, gpointer what) {
  static Provide file = next<Provide>("thunarx_menu_provider_get_file_menu_items");
  static Provide folder = next<Provide>("thunarx_menu_provider_get_folder_menu_items");
  Provide real = std::strcmp(name, "file") == 0 ? file : folder;
  if (!real) return nullptr;
  gint64 begin = g_get_monotonic_time();
  GList* items = real(provider, window, what);
  gint64 spent = g_get_monotonic_time() - begin;
  if (active) {
    const char* type = G_OBJECT_TYPE_NAME(provider);
    if (std::strcmp(type, "TrovikProvider") == 0) {
      trovikTime += spent;
      ++trovikCalls;
    } else {
      otherTime += spent;
    }
  }
  return items;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) GList* thunarx_menu_provider_get_file_menu_items(
    gpointer provider, gpointer window, GList* files) {
  return timed("file", provider, window, files);
}

__attribute__((visibility("default"))) GList* thunarx_menu_provider_get_folder_menu_items(
    gpointer provider, gpointer window, gpointer folder) {
  return timed("folder", provider, window, folder);
}

__attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
  static auto real = next<int (*)(const char*, int, ...)>("open");
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  onMainThreadOpen(path);
  return real(path, flags, mode);
}

__attribute__((visibility("default"))) int open64(const char* path, int flags, ...) {
  static auto real = next<int (*)(const char*, int, ...)>("open64");
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  onMainThreadOpen(path);
  return real(path, flags, mode);
}

__attribute__((visibility("default"))) int openat(int dir, const char* path, int flags, ...) {
  static auto real = next<int (*)(int, const char*, int, ...)>("openat");
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  onMainThreadOpen(path);
  return real(dir, path, flags, mode);
}

__attribute__((visibility("default"))) FILE* fopen(const char* path, const char* mode) {
  static auto real = next<FILE* (*)(const char*, const char*)>("fopen");
  onMainThreadOpen(path);
  return real(path, mode);
}

}  // extern "C"
