// The POSIX user database, getuid and getpwuid, behind a seam. The host and the tests can point it
// at an entry of their own, so that nothing run here reads or writes the real home directory of
// the machine it runs on.
#pragma once

#include <pwd.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

namespace posix {

uid_t getuid();

// The entry for a user, or nullptr when the database has none. Unlike ::getpwuid the result is
// the calling thread's own and stays valid until that thread's next call.
const passwd* getpwuid(uid_t uid);

// Host-side control of the seam.
struct UserDatabase {
  // Every lookup gives an entry whose home directory is this one (null: an entry without one).
  static void useEntryWithHome(std::optional<std::string> home);
  // Each lookup asks the function: a home directory, or nothing for no entry at all.
  static void useHomeLookup(std::function<std::optional<std::string>()> lookup);
  // Every lookup finds no entry.
  static void useNoEntry();
  // Lookups go to the system's database again.
  static void useSystem();
  // What lookups do now; calling the result puts it back (for test fixtures).
  static std::function<void()> saveState();
};

}  // namespace posix
