#include "host/core/ClipboardHandover.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>

#include "host/core/SpawnDetached.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long the keeper has to read the text and take the CLIPBOARD.
constexpr std::chrono::seconds kHandOverTime{20};

// Milliseconds left until the deadline, for poll.
int millisecondsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits until `fd` is ready for `events` or the deadline passes; whether it is ready (or closed).
bool waitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int n = poll(&p, 1, millisecondsLeft(deadline));
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

// Writes everything to a non-blocking pipe before the deadline. A keeper that went away (the
// read end closed) gives EPIPE; its SIGPIPE is kept from this thread only (blocked here, then
// taken back if it came), since other threads of the process may rely on its usual handling.
bool writeAll(int fd, std::string_view bytes, Clock::time_point deadline) {
  sigset_t pipeOnly, previous;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
  sigset_t pending;
  sigpending(&pending);
  bool alreadyPending = sigismember(&pending, SIGPIPE);
  bool broken = false;
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      if (!waitFor(fd, POLLOUT, deadline)) break;
    } else {
      broken = n < 0 && errno == EPIPE;
      break;
    }
  }
  if (broken && !alreadyPending) {
    timespec now{0, 0};
    sigtimedwait(&pipeOnly, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return bytes.empty();
}

// Reads until end of file, up to `limit` bytes, before the deadline; whether end of file came.
bool readAll(int fd, std::string& out, std::size_t limit, Clock::time_point deadline) {
  char buffer[64];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
      if (out.size() > limit) return false;
    } else if (errno == EINTR) {
      continue;
    } else if (errno != EAGAIN || !waitFor(fd, POLLIN, deadline)) {
      return false;
    }
  }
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
  pid_t pid = 0;
  int spawned = spawnDetached(keeperProgram, &actions, pid);
  posix_spawn_file_actions_destroy(&actions);
  close(input[0]);
  close(output[1]);
  if (spawned != 0) {
    close(input[1]);
    close(output[0]);
    why = "cannot start " + keeperProgram + ": " + std::strerror(spawned);
    return false;
  }
  fcntl(input[1], F_SETFL, fcntl(input[1], F_GETFL) | O_NONBLOCK);
  fcntl(output[0], F_SETFL, fcntl(output[0], F_GETFL) | O_NONBLOCK);
  Clock::time_point deadline = Clock::now() + kHandOverTime;
  bool sent = writeAll(input[1], text, deadline);
  close(input[1]);
  std::string answer;
  bool answered = sent && readAll(output[0], answer, 16, deadline);
  close(output[0]);
  if (answered && answer == "owned\n") return true;  // it runs on, on its own
  if (!answered) kill(pid, SIGKILL);                 // stuck: it never gets the CLIPBOARD now
  int status = 0;
  waitpid(pid, &status, 0);
  why = answered || Clock::now() < deadline
            ? "the clipboard keeper could not take the CLIPBOARD"
            : "the clipboard keeper did not take the CLIPBOARD in time";
  return false;
}
