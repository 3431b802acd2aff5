/*
 * A thin wrapper over posix_spawn: it fills an attribute object, launches the program and returns
 * the spawn result after destroying the attributes.
 */
#include "host/core/SpawnDetached.h"

#include <signal.h>

extern char** environ;

int spawnDetached(const std::string& program, const posix_spawn_file_actions_t* actions, pid_t& pid,
                  char* const* environment) {
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  // posix_spawn does not search PATH, so program must name the file itself.
  int spawned = posix_spawn(&pid, program.c_str(), actions, &attributes, argv,
                            environment ? environment : environ);
  posix_spawnattr_destroy(&attributes);
  return spawned;
}
