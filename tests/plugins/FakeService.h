// A stand-in for Trovik's extension service on a private bus of its own, for the plugin library's
// tests: a dbus-daemon whose activation starts this test program as the fake service. The fake
// answers every menu with what it received (method, count, a digest of the paths, the memfd's
// seals, the context, the menus released so far), so that the tests read the encoding back; a
// mode file decides how it misbehaves.
#pragma once

#include <gio/gio.h>
#include <sys/types.h>

#include <string>

#include "tests/support/TestSupport.h"

namespace fake_service {

// Runs the fake service if the program was started as one (argv[1] == "--fake-service"); the
// exit status, or -1 when it was not.
int runIfAsked(int argc, char** argv);

class Bus {
 public:
  // A private bus; with `activatable`, it starts the fake service on the first call to it.
  explicit Bus(bool activatable = true);
  ~Bus();
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  GDBusConnection* connection() const { return connection_; }
  const std::string& address() const { return address_; }
  // How the fake answers from now on: "normal", "die" (exits on a menu request), "unavailable"
  // (the extension error), "bad-tree" (a menu that is no tree), "fail-action" (an action is
  // accepted, then ActionFailed follows).
  void setMode(const std::string& mode);
  // The fake service's process id, 0 if none runs.
  pid_t servicePid() const;

 private:
  testing_support::TempDir dir_;
  std::string address_;
  pid_t daemon_ = 0;
  GDBusConnection* connection_ = nullptr;
};

// A tiny valid PNG (1×1), as the service sends icons.
const std::string& tinyPng();

}  // namespace fake_service
