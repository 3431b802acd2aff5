// Helpers shared by the test programs: temporary folders, environment changes that undo
// themselves, files, and running a peer program (a shell, Python) with input.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// A fresh folder under TMPDIR, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

// Sets (or, with nullopt, unsets) environment variables and restores them when it goes.
class ScopedEnv {
 public:
  ScopedEnv(std::initializer_list<std::pair<const char*, std::optional<std::string>>> changes);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// The locale variables cleared and LANG set, for tests that depend on the language.
ScopedEnv languageEnv(const std::string& lang);

void writeFile(const std::string& path, const std::string& bytes);
std::optional<std::string> readFile(const std::string& path);
void makeDirs(const std::string& path);

struct ProcessResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs a program with arguments (no shell in between), feeding `input` on standard input, with
// the environment changed by `extraEnv` ("NAME=value" entries).
ProcessResult run(const std::vector<std::string>& argv, const std::string& input = "",
                  const std::vector<std::string>& extraEnv = {});

// A URI's path part with each %XX replaced by its byte (for the file URIs a file manager copies).
std::string percentDecoded(const std::string& text);

// Starts a program (found on PATH; no shell in between) in a process group of its own, so that
// stopGroup ends it with everything it started; with exactly the environment `env` ("NAME=value"
// entries), standard input from /dev/null, and standard output and error appended to `log`. 0 when
// it cannot start.
int spawnGroup(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& log = "/dev/null");
// Ends a group started by spawnGroup (SIGTERM to all of it), waits for its first process and sets
// `group` to 0. Nothing when it is 0 already.
void stopGroup(int& group);
// This process's environment, without the variables whose names `drop` says.
std::vector<std::string> environmentWithout(bool (*drop)(const std::string& name));

// Runs a Python 3 program given as text, with `input` on its standard input and `args` as
// sys.argv[1:].
ProcessResult python(const std::string& program, const std::string& input = "",
                     const std::vector<std::string>& args = {});

// The text a copy in the paths or names style shows for these bytes: each maximal ill-formed
// subpart of UTF-8 as one U+FFFD, as Python's UTF-8 decoder reads them (the oracle).
std::string shownAsText(const std::string& bytes);

// Asks `check` again and again until it says yes or `seconds` have passed; whether it said yes.
// For tests that wait for what another process does (a window, the CLIPBOARD), never by sleeping.
template <typename Check>
bool eventually(Check check, double seconds = 15) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!check()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
  }
  return true;
}

// Runs `start`, a suite's one-time start (a desktop program, a bus), in the first test that asks,
// and says whether it succeeded: then, and for every later test of the program. For fixtures'
// SetUp, in place of SetUpTestSuite: googletest only skips the tests of a suite whose
// SetUpTestSuite fails, and CTest counts a skipped test as no failure, so a suite whose file
// manager never started would pass.
bool startedOnce(void (*start)());

// The extension bundle laid out by the build.
std::string builtBundlePath();

}  // namespace testing_support
