/*
 * Gives tests throwaway folders, temporary environment changes, whole-file reads and writes, and
 * child processes. Folders and variables are undone in destructors, so leaving a scope through a
 * failed ASSERT undoes them too. run feeds one program through pipes and returns once it has
 * ended, and python and shownAsText build on it; spawnGroup returns at once, and its result is
 * kept for stopGroup. Environment changes hit the whole process, so programs started by run see
 * them.
 */
#include "tests/support/TestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace testing_support {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/trovik-test-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable, null-terminated buffer, and the
  // real name is read back from it.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

ScopedEnv::ScopedEnv(
    std::initializer_list<std::pair<const char*, std::optional<std::string>>> changes) {
  for (const auto& [name, value] : changes) {
    // Only the first mention of a name saves its value; a second would record what the first had
    // just set.
    if (!saved_.count(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
}

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
}

ScopedEnv languageEnv(const std::string& lang) {
  // LC_ALL and the LC_ categories outrank LANG, so they must go for lang to count.
  return ScopedEnv{{"LC_ALL", std::nullopt},
                   {"LC_MESSAGES", std::nullopt},
                   {"LC_NUMERIC", std::nullopt},
                   {"LANGUAGE", std::nullopt},
                   {"LANG", lang}};
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  // An empty file gives an empty string, not nullopt: inserting nothing only marks content as
  // failed.
  content << in.rdbuf();
  return content.str();
}

void makeDirs(const std::string& path) {
  std::filesystem::create_directories(path);
}

std::string percentDecoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // In "%41", i + 2 is 2, below the size 3, so the result is "A"; a cut-off "%4" is copied as it
    // stands. stoi throws when it finds no hex number.
    if (text[i] == '%' && i + 2 < text.size()) {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

int spawnGroup(const std::vector<std::string>& args, const std::vector<std::string>& env,
               const std::string& log) {
  std::vector<std::string> a = args, e = env;
  std::vector<char*> argv, envp;
  for (std::string& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (std::string& s : e) envp.push_back(s.data());
  envp.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The group attribute stays at its default 0, which makes the child's pid the group's id; so the
  // returned pid is what stopGroup needs.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);  // one group, stopped as one
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  // Copies descriptor 1, so it must come after the action that opens the log there.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) pid = 0;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return pid;
}

void stopGroup(int& group) {
  // With 0, kill would signal the caller's own process group.
  if (group <= 0) return;
  kill(-group, SIGTERM);
  waitpid(group, nullptr, 0);
  group = 0;
}

std::vector<std::string> environmentWithout(bool (*drop)(const std::string& name)) {
  std::vector<std::string> kept;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    if (!drop(entry.substr(0, entry.find('=')))) kept.push_back(entry);
  }
  return kept;
}

ProcessResult run(const std::vector<std::string>& argv, const std::string& input,
                  const std::vector<std::string>& extraEnv) {
  signal(SIGPIPE, SIG_IGN);  // a peer that exits early must not take the test down with it
  int in[2], out[2], err[2];
  // Close-on-exec keeps the parent's ends out of the child, which would otherwise hold in[1] open
  // and never see its own input end. The copies made by dup2 lose the flag and stay open.
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The environment, with the variables of extraEnv replaced rather than repeated (the first of
  // two entries of the same name would win).
  auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    bool replaced = false;
    for (const std::string& extra : extraEnv) replaced = replaced || nameOf(extra) == nameOf(entry);
    if (!replaced) envStrings.push_back(std::move(entry));
  }
  for (const std::string& e : extraEnv) envStrings.push_back(e);
  std::vector<char*> env;
  for (std::string& e : envStrings) env.push_back(e.data());
  env.push_back(nullptr);
  pid_t pid;
  int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  // While the parent holds out[1] or err[1], the reads below cannot reach end of file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  ProcessResult result;
  if (spawned != 0) {
    close(in[1]);
    close(out[0]);
    close(err[0]);
    // posix_spawnp returns the error number itself; exitCode keeps its initial -1.
    result.err = std::string("cannot start ") + argv[0] + ": " + std::strerror(spawned);
    return result;
  }
  std::size_t written = 0;
  bool inOpen = true, outOpen = true, errOpen = true;
  if (input.empty()) {
    close(in[1]);
    inOpen = false;
  }
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  // Input and outputs share one loop: a child blocked on a full output pipe stops reading, so
  // writing all the input first could leave both sides waiting. Non-blocking writes take what fits
  // and leave the rest for a later round.
  while (outOpen || errOpen) {
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {inOpen ? in[1] : -1, POLLOUT, 0}};
    if (poll(fds, 3, -1) < 0 && errno != EINTR) break;
    char buffer[65536];
    for (int k = 0; k < 2; ++k) {
      // A hang-up can arrive with data still in the pipe, so a stream is closed only when read
      // yields nothing.
      if (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) {
        ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
        if (n > 0) {
          (k == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
        } else {
          close(fds[k].fd);
          (k == 0 ? outOpen : errOpen) = false;
        }
      }
    }
    if (inOpen && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = write(in[1], input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      // An error other than a full pipe, such as EPIPE from a child that stopped reading, ends the
      // input but not the collecting of output.
      if (n < 0 && errno != EAGAIN) written = input.size();
      if (written == input.size()) {
        close(in[1]);
        inOpen = false;
      }
    }
  }
  if (inOpen) close(in[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A signal is reported as shells do: SIGTERM, 15, gives 143.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

ProcessResult python(const std::string& program, const std::string& input,
                     const std::vector<std::string>& args) {
  // The program goes into a file to leave standard input free for input; the folder must last
  // until run returns.
  TempDir dir;
  std::string script = dir / "program.py";
  writeFile(script, program);
  std::vector<std::string> argv = {"python3", script};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, input);
}

std::string builtBundlePath() {
  return TROVIK_TEST_BUNDLE;
}

std::string shownAsText(const std::string& bytes) {
  ProcessResult shown = python(
      "import sys\n"
      "sys.stdout.buffer.write(sys.stdin.buffer.read().decode('utf-8', 'replace').encode())\n",
      bytes);
  if (shown.exitCode != 0) throw std::runtime_error("python3 could not decode: " + shown.err);
  return shown.out;
}

bool startedOnce(void (*start)()) {
  static std::map<void (*)(), bool> started;
  auto it = started.find(start);
  if (it == started.end()) {
    start();
    // HasFatalFailure covers the whole current test, so a fatal failure before this call also
    // records false.
    it = started.emplace(start, !::testing::Test::HasFatalFailure()).first;
  }
  return it->second;
}

}  // namespace testing_support
