// The accessibility bus for a desktop test: at-spi2-core's bus launcher, started and stopped by
// its process id, and tests/desktop/atspi_probe.py, which reads the registry with pyatspi.
#pragma once

#include <signal.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace atspi_test {

inline constexpr const char* kPython = "/usr/bin/python3";  // the distribution's, with pyatspi

// A program started in the background, its output going nowhere; its process id.
inline int startInBackground(const std::string& command) {
  testing_support::ProcessResult started =
      testing_support::run({"sh", "-c", command + " </dev/null >/dev/null 2>&1 & echo $!"});
  return std::atoi(started.out.c_str());
}

inline bool alive(int pid) {
  return pid > 0 && ::kill(pid, 0) == 0;
}

// Whether the name has an owner on the session bus (or on the bus at `address`).
inline bool busOwned(const std::string& name, const std::string& address = "") {
  std::vector<std::string> args = {"gdbus", "call"};
  if (address.empty()) {
    args.push_back("--session");
  } else {
    args.insert(args.end(), {"--address", address});
  }
  args.insert(args.end(),
              {"--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
               "--method", "org.freedesktop.DBus.NameHasOwner", name});
  return testing_support::run(args).out.find("true") != std::string::npos;
}

// The probe's JSON lines.
inline std::vector<nlohmann::json> jsonLines(const std::string& text) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] == '{') lines.push_back(nlohmann::json::parse(line));
  }
  return lines;
}

// at-spi2-core's accessibility bus on the session bus, as a desktop session starts it, with
// settings of its own (nothing of the machine's desktop settings is read or written); stopped by
// its process id when it goes.
class AccessibilityBus {
 public:
  // On the session bus, or on the bus at `sessionBus`.
  explicit AccessibilityBus(std::string sessionBus = "")
      : sessionBus_(std::move(sessionBus)),
        launcher_(startInBackground(
            (sessionBus_.empty() ? "" : "DBUS_SESSION_BUS_ADDRESS='" + sessionBus_ + "' ") +
            "GSETTINGS_BACKEND=memory exec /usr/libexec/at-spi-bus-launcher "
            "--launch-immediately")) {}
  ~AccessibilityBus() {
    if (!alive(launcher_)) return;
    ::kill(launcher_, SIGTERM);
    testing_support::eventually([&] { return !alive(launcher_); });
  }
  AccessibilityBus(const AccessibilityBus&) = delete;
  AccessibilityBus& operator=(const AccessibilityBus&) = delete;
  // Whether it came up, within the deadline.
  bool started() const {
    return testing_support::eventually([&] { return busOwned("org.a11y.Bus", sessionBus_); });
  }

 private:
  std::string sessionBus_;
  int launcher_;
};

}  // namespace atspi_test
