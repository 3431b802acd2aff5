/*
 * Builds the isolated desktop session that the Dolphin suites run in, and turns the text Dolphin
 * and the plugin put on the clipboard back into byte strings for comparison. The session's steps
 * depend on their order: prepare() sets the home path and the bus that launch() reads, and the
 * mounts come before the bus so that child processes inherit them. Destruction then undoes the
 * session from the launched process group down to the temporary folders.
 */
#include "tests/plugins/dolphin/DolphinSession.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace dolphin_test {

using testing_support::makeDirs;
using testing_support::percentDecoded;
using testing_support::spawnGroup;
using testing_support::writeFile;

std::vector<std::string> pathsOfUriList(const std::string& list) {
  std::vector<std::string> paths;
  // One URI a line (Qt ends them with "\n" alone; "\r\n" would do too).
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find('\n', start);
    std::string uri = list.substr(start, end - start);
    if (!uri.empty() && uri.back() == '\r') uri.pop_back();
    if (uri.rfind("file://", 0) == 0) paths.push_back(percentDecoded(uri.substr(7)));
    // Without a final newline `end` is npos: substr has taken the rest, and npos + 1 would wrap to
    // 0 and start the list over.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  for (std::string& path : paths) {
    std::string name = path.substr(path.rfind('/') + 1);
    if (kNotUtf8.count(name)) path = path.substr(0, path.rfind('/') + 1) + kNotUtf8.at(name);
  }
  return paths;
}

std::string joined(const std::vector<std::string>& parts, char separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) (i ? out += separator : out) += parts[i];
  return out;
}

std::vector<std::string> shellWords(const std::string& text) {
  // The text arrives as $1 and eval parses it a second time, which is what interprets its quotes.
  // Each word ends in NUL, which no argument can contain, so a newline inside a word survives.
  // Empty text gives one empty word.
  testing_support::ProcessResult words =
      testing_support::run({"sh", "-c", "eval \"set -- $1\"; printf '%s\\0' \"$@\"", "sh", text});
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t end; (end = words.out.find('\0', start)) != std::string::npos; start = end + 1) {
    out.push_back(words.out.substr(start, end - start));
  }
  return out;
}

DolphinSession::~DolphinSession() {
  // Runs before the members are destroyed, so the group is stopped while its bus and folders still
  // exist.
  testing_support::stopGroup(group_);
}

void DolphinSession::prepare(const std::vector<std::string>& busEnvironment) {
  ASSERT_EQ(getuid(), 0u) << "the suite binds a fresh home over root's, which needs root";
  ASSERT_EQ(unshare(CLONE_NEWNS), 0);
  // Keeps the bind mount below from propagating to the parent namespace.
  ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
  const passwd* user = getpwuid(getuid());
  ASSERT_TRUE(user && user->pw_dir);
  ASSERT_EQ(mount(homeFolder_.path().c_str(), user->pw_dir, nullptr, MS_BIND, nullptr), 0);
  realHome_ = user->pw_dir;
  makeDirs(realHome_ + "/run");
  chmod((realHome_ + "/run").c_str(), 0700);

  // Two folders and the five files below make kItems (7), the count the tests wait for; a new name
  // that is not UTF-8 also needs an entry in kNotUtf8.
  for (const char* name : {"sub folder", "\xe9t\xe9"}) makeDirs(folder_ / name);
  for (const char* name : {"a b.txt", "c", "it's \"q\"", "new\nline", "\xff\xfe odd"}) {
    writeFile(folder_ / name, "");
  }

  bus_ = std::make_unique<service_test::PrivateBus>(std::vector<std::string>{"--idle-exit", "0"},
                                                    busEnvironment);
  GDBusConnection* connection = bus_->connect();
  GVariant* started = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "StartServiceByName", g_variant_new("(su)", "org.trovik.Extension", 0u), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, nullptr);
  g_object_unref(connection);
  ASSERT_TRUE(started) << "the service did not start";
  g_variant_unref(started);
  // Its extension loaded: the plugin's first menu then rarely misses its deadline.
  connection = bus_->connect();
  service_test::Reply menu =
      service_test::call(connection, "GetMenu", service_test::menuParameters(0, {"/tmp"}, "/tmp"));
  g_object_unref(connection);
  ASSERT_TRUE(menu.ok()) << menu.error << ": " << menu.message;
}

void DolphinSession::launch(const std::vector<std::string>& argv,
                            const std::vector<std::string>& environment) {
  auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  std::map<std::string, std::string> chosen;
  for (const std::string& entry :
       {"HOME=" + realHome_, "XDG_CONFIG_HOME=" + realHome_ + "/.config",
        "XDG_CACHE_HOME=" + realHome_ + "/.cache", "XDG_DATA_HOME=" + realHome_ + "/.local/share",
        "XDG_RUNTIME_DIR=" + realHome_ + "/run", "DBUS_SESSION_BUS_ADDRESS=" + bus_->address()}) {
    // Keyed by name, so a caller's "HOME=/x" replaces the default instead of adding a second HOME.
    chosen[nameOf(entry)] = entry;
  }
  for (const std::string& entry : environment) chosen[nameOf(entry)] = entry;
  std::vector<std::string> env;
  for (const auto& [name, entry] : chosen) env.push_back(entry);
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    std::string name = nameOf(entry);
    if (!chosen.count(name) && name.rfind("XDG_", 0) != 0 && name.rfind("QT_", 0) != 0 &&
        name.rfind("TROVIK_", 0) != 0) {
      env.push_back(entry);
    }
  }
  group_ = spawnGroup(argv, env);
  EXPECT_GT(group_, 0) << "cannot start " << argv[0];
}

}  // namespace dolphin_test
