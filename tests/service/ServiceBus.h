// A private session bus for the service's tests: dbus-daemon started by the fixture, with a
// service folder of its own whose org.trovik.Extension.service starts the build's trovik-extension
// (the Exec line of the build tree's activation file) with the options a test asks for. Calls go
// through GDBus as a plugin's would.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace service_test {

struct Reply {
  GVariant* value = nullptr;  // owned; null on an error
  std::string error;          // the D-Bus error name, "" on success
  std::string message;
  GUnixFDList* fds = nullptr;
  Reply() = default;
  Reply(Reply&& other) noexcept;
  Reply& operator=(Reply&&) = delete;
  ~Reply();
  bool ok() const { return value != nullptr; }
};

struct MenuEntry {
  std::uint32_t id, parent;
  std::string title;
  bool enabled;
  std::string symbol;
  std::string icon;
};

struct Menu {
  std::uint64_t id = 0;
  std::vector<MenuEntry> entries;
};

class PrivateBus {
 public:
  // `serviceArgs` go after the program on the Exec line; `environment` ("NAME=value") is what the
  // bus and the services it starts see, on top of this process's environment.
  PrivateBus(const std::vector<std::string>& serviceArgs,
             const std::vector<std::string>& environment);
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const std::string& address() const { return address_; }
  // A new client connection (a caller of its own); unref it when done.
  GDBusConnection* connect() const;
  // The service's process id, or 0 when the name has no owner.
  int servicePid(GDBusConnection* connection) const;

 private:
  testing_support::TempDir dir_;
  std::string address_;
  int busPid_ = 0;
};

// A call to the service's interface, waiting up to `timeoutMs` for the answer.
Reply call(GDBusConnection* connection, const char* method, GVariant* parameters,
           GUnixFDList* fds = nullptr, int timeoutMs = 60000);
// The menu of a GetMenu or GetMenuFromFd reply.
Menu menuOf(const Reply& reply);

// GetMenu's parameters: the selection as "aay", the target as "ay", and a context of the scale.
GVariant* menuParameters(std::uint32_t kind, const std::vector<std::string>& paths,
                         const std::string& target = "", double scale = 1);
GVariant* emptyContext();
// A memfd of these bytes, sealed with `seals`; -1 on failure.
int memfdWith(const std::string& bytes, int seals);

// The menu that trovik-host makes with the extension in its own process, flattened as the service
// flattens it (depth first, parents by their place from 1): the oracle for titles and tree.
struct HostItem {
  std::uint32_t parent;
  std::string title;
  bool enabled;
  std::string symbol;
  std::string action;
};
std::vector<HostItem> hostMenuOf(const std::string& home, const std::string& kind,
                                 const std::vector<std::string>& environment);
// The containing application's writer, through trovik-host; whether it worked.
bool setShellDefaultOf(const std::string& home, bool shell,
                       const std::vector<std::string>& environment);
// The text trovik-host puts on its pasteboard for the action with that selection.
std::string hostCopy(const std::string& home, const std::vector<std::string>& selectArgs,
                     const std::string& action, const std::vector<std::string>& environment);

// The build tree's activation file's program.
std::string activationExec();

// The context of a caller that takes its results itself (a plugin on Wayland): its window of
// 800 by 600 points, the pointer in it, the scale and the modifier keys held.
GVariant* callerContext(double pointerX, double pointerY, double scale = 1,
                        std::uint32_t modifiers = 0);

}  // namespace service_test
