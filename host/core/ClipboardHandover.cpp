#include "host/core/ClipboardHandover.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

extern char** environ;

namespace {

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

bool handOverClipboard(const std::string& keeperProgram, std::string_view text, std::string& why) {
  int input[2], output[2];
  if (pipe2(input, O_CLOEXEC) != 0) return why = std::strerror(errno), false;
  if (pipe2(output, O_CLOEXEC) != 0) {
    close(input[0]);
    close(input[1]);
    return why = std::strerror(errno), false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A session of its own: the terminal's hang-up and Ctrl-C do not reach it.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  char* argv[] = {const_cast<char*>(keeperProgram.c_str()), nullptr};
  int spawned = posix_spawn(&pid, keeperProgram.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(input[0]);
  close(output[1]);
  if (spawned != 0) {
    close(input[1]);
    close(output[0]);
    why = "cannot start " + keeperProgram + ": " + std::strerror(spawned);
    return false;
  }
  // A keeper that dies early must not kill us with SIGPIPE.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  bool sent = writeAll(input[1], text);
  close(input[1]);
  sigaction(SIGPIPE, &previous, nullptr);
  std::string answer;
  char buffer[16];
  ssize_t n;
  while ((n = ::read(output[0], buffer, sizeof buffer)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  close(output[0]);
  if (sent && answer == "owned\n") return true;  // it runs on, on its own
  int status = 0;
  waitpid(pid, &status, 0);
  why = "the clipboard keeper could not take the CLIPBOARD";
  return false;
}
