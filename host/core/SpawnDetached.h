// Starting a helper program that may outlive the process that starts it.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <string>

// Starts `program` (no arguments; `environment`, or this process's when null) with its
// descriptors as `actions` arrange them, in a session of its own (the terminal's hang-up and Ctrl-C
// do not reach it) and with the default signal mask, whatever the calling thread blocks. 0, or the
// error number, as posix_spawn returns them.
int spawnDetached(const std::string& program, const posix_spawn_file_actions_t* actions, pid_t& pid,
                  char* const* environment = nullptr);
