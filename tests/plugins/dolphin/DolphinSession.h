// What Trovik's Dolphin suites (on X11 and on Wayland) stand on: a home of the suite's own (a
// fresh folder bound over the user's, in a mount namespace of the process's own: KDE and the
// extension read their settings there), the folder of items each suite copies (names with spaces,
// quotes, a newline and bytes that are not UTF-8), a session bus of the suite's own that starts the
// build's service by activation inside that namespace (started before Dolphin: the plugin's first
// menu would not wait for its cold start), and Dolphin in a process group of its own, stopped as
// one. Root only (the bind).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/service/ServiceBus.h"
#include "tests/support/TestSupport.h"

namespace dolphin_test {

// The folder's names that are not UTF-8: as Dolphin reads them (Qt's UTF-8, each bad sequence
// U+FFFD), and as bytes.
inline const std::map<std::string, std::string> kNotUtf8 = {
    {"\xef\xbf\xbd\xef\xbf\xbd odd", "\xff\xfe odd"},
    {"\xef\xbf\xbdt\xef\xbf\xbd", "\xe9t\xe9"},
};
inline constexpr std::size_t kItems = 7;

// The local paths of a text/uri-list (Dolphin's own Copy: its order of the selection), each as the
// file system's bytes.
std::vector<std::string> pathsOfUriList(const std::string& list);
std::string joined(const std::vector<std::string>& parts, char separator);
// The words a real shell (sh) reads from the text.
std::vector<std::string> shellWords(const std::string& text);

class DolphinSession {
 public:
  DolphinSession() = default;
  ~DolphinSession();
  DolphinSession(const DolphinSession&) = delete;
  DolphinSession& operator=(const DolphinSession&) = delete;

  // The home, the folder and the bus with the service started and its extension loaded (gtest
  // assertions: call it inside ASSERT_NO_FATAL_FAILURE). The bus and the service see
  // `busEnvironment` ("NAME=value") over this process's environment.
  void prepare(const std::vector<std::string>& busEnvironment = {});
  // Starts `argv` (Dolphin, or a script that starts it) with the home's environment, the bus's
  // address and `environment` ("NAME=value", which wins over both); the rest of this process's
  // environment goes on but for HOME, XDG_*, QT_*, TROVIK_* and the bus.
  void launch(const std::vector<std::string>& argv, const std::vector<std::string>& environment);

  const std::string& folder() const { return folder_.path(); }
  // The home as Dolphin sees it (the user's home, with the fresh folder bound over it).
  const std::string& home() const { return realHome_; }

 private:
  testing_support::TempDir homeFolder_, folder_;
  std::unique_ptr<service_test::PrivateBus> bus_;
  std::string realHome_;
  pid_t group_ = 0;
};

}  // namespace dolphin_test
