// Every system call of the settings writer and reader fails in turn, with the errors a disk, a full
// volume or a signal give: the writer reports each failure it cannot get round and then leaves
// the old file whole (an old file it cannot read for a moment included: its keys would be lost),
// retries what a signal interrupted, and never leaves a temporary file or a
// descriptor behind; the reader falls back to false and never crashes.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/foundation/FileSystemCalls.h"
#include "platform/foundation/Foundation.h"
#include "prefs/CopyPreferences.h"
#include "tests/support/TestSupport.h"

using namespace testing_support;
using posix::FileSystemCalls;

namespace {

enum class Call {
  openat,
  read,
  write,
  close,
  fstat,
  fstatat,
  fchmod,
  fsync,
  linkat,
  renameat,
  unlinkat,
  mkdirat,
  readlinkat,
  faccessat
};

const char* nameOf(Call call) {
  static const char* const names[] = {"openat",   "read",    "write",      "close",    "fstat",
                                      "fstatat",  "fchmod",  "fsync",      "linkat",   "renameat",
                                      "unlinkat", "mkdirat", "readlinkat", "faccessat"};
  return names[static_cast<int>(call)];
}

// A short write: the call writes one byte and says so.
constexpr int kShortWrite = 0;

// What each call fails with: errors it meets in the field.
std::vector<int> failuresOf(Call call) {
  switch (call) {
    case Call::openat:
      return {EACCES, EMFILE};
    case Call::read:
      return {EINTR, EIO};
    case Call::write:
      return {EINTR, kShortWrite, ENOSPC, EIO};
    case Call::close:
      return {EIO};
    case Call::fstat:
      return {EIO};
    case Call::fstatat:
      return {EIO, EACCES};
    case Call::fchmod:
      return {EPERM};
    case Call::fsync:
      return {EIO, ENOSPC};
    case Call::linkat:
      return {ENOENT, EEXIST};
    case Call::renameat:
      return {ENOSPC, EIO};
    case Call::unlinkat:
      return {EIO};
    case Call::mkdirat:
      return {EACCES};
    case Call::readlinkat:
      return {EIO};
    case Call::faccessat:
      return {EACCES, EROFS, EIO};
  }
  return {};
}

bool retried(Call call, int error) {
  return (call == Call::read || call == Call::write) && (error == EINTR || error == kShortWrite);
}

// The calls made so far, and which one fails, how.
struct Injection {
  std::vector<std::pair<Call, std::string>> calls;  // each with its path, where it has one
  std::size_t failAt = 0;                           // 1-based; 0 for none
  int error = 0;
  bool withoutUnnamedFiles = false;  // as on a file system without O_TMPFILE
};
Injection injection;

const FileSystemCalls& real() {
  return FileSystemCalls::system();
}

// Counts the call; true when it is the one to fail, with errno set.
bool failsNow(Call call, const char* path = "") {
  injection.calls.emplace_back(call, path);
  if (injection.calls.size() != injection.failAt) return false;
  errno = injection.error;
  return true;
}

const FileSystemCalls injected{
    [](int dir, const char* path, int flags, mode_t mode) {
      if (injection.withoutUnnamedFiles && (flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
      }
      return failsNow(Call::openat, path) ? -1 : real().openat(dir, path, flags, mode);
    },
    [](int fd, void* buffer, size_t length) -> ssize_t {
      return failsNow(Call::read) ? -1 : real().read(fd, buffer, length);
    },
    [](int fd, const void* bytes, size_t length) -> ssize_t {
      if (!failsNow(Call::write)) return real().write(fd, bytes, length);
      if (injection.error == kShortWrite) return real().write(fd, bytes, length > 0 ? 1 : 0);
      return -1;
    },
    [](int fd) {
      if (!failsNow(Call::close)) return real().close(fd);
      real().close(fd);  // the descriptor is gone all the same
      errno = injection.error;
      return -1;
    },
    [](int fd, struct stat* info) { return failsNow(Call::fstat) ? -1 : real().fstat(fd, info); },
    [](int dir, const char* path, struct stat* info, int flags) {
      return failsNow(Call::fstatat, path) ? -1 : real().fstatat(dir, path, info, flags);
    },
    [](int fd, mode_t mode) { return failsNow(Call::fchmod) ? -1 : real().fchmod(fd, mode); },
    [](int fd) { return failsNow(Call::fsync) ? -1 : real().fsync(fd); },
    [](int fromDir, const char* from, int toDir, const char* to, int flags) {
      return failsNow(Call::linkat, to) ? -1 : real().linkat(fromDir, from, toDir, to, flags);
    },
    [](int fromDir, const char* from, int toDir, const char* to) {
      return failsNow(Call::renameat, to) ? -1 : real().renameat(fromDir, from, toDir, to);
    },
    [](int dir, const char* path, int flags) {
      return failsNow(Call::unlinkat, path) ? -1 : real().unlinkat(dir, path, flags);
    },
    [](int dir, const char* path, mode_t mode) {
      return failsNow(Call::mkdirat, path) ? -1 : real().mkdirat(dir, path, mode);
    },
    [](int dir, const char* path, char* buffer, size_t length) -> ssize_t {
      return failsNow(Call::readlinkat, path) ? -1 : real().readlinkat(dir, path, buffer, length);
    },
    [](int dir, const char* path, int mode, int flags) {
      return failsNow(Call::faccessat, path) ? -1 : real().faccessat(dir, path, mode, flags);
    },
};

std::size_t openDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

// Where a call falls in one run of the writer: reading the old file, making the folder and
// writing the new one up to its rename over the old, after that rename, reading the value back.
enum class Phase { readOld, write, renamed, readBack };

class FileFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    posix::UserDatabase::useEntryWithHome(home_.path());
    makeDirs(folder());
    ProcessResult made = python(
        "import plistlib, datetime, sys\n"
        "sys.stdout.buffer.write(plistlib.dumps({'defaultCopyIsShell': False, 'window': [10, "
        "20.5], 'name': 'Zo\\u00eb', 'when': datetime.datetime(2025, 5, 1), 'blob': b'\\x01'},"
        " fmt=plistlib.FMT_BINARY))\n");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    old_ = made.out;
  }
  void TearDown() override {
    restoreCalls_();
    posix::UserDatabase::useSystem();
  }

  std::string folder() const { return home_ / "Library/Application Support/Trovik"; }
  std::string file() const { return folder() + "/settings.plist"; }
  // The old file, private to its owner.
  void putOldFile(const std::string& bytes) {
    std::filesystem::remove(file());
    writeFile(file(), bytes);
    ASSERT_EQ(::chmod(file().c_str(), 0600), 0);
  }
  std::vector<std::string> folderEntries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder())) {
      names.push_back(e.path().filename());
    }
    return names;
  }
  mode_t fileMode() const {
    struct stat info;
    return ::stat(file().c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
  }
  // Runs `operation` with the n-th call failing (0: none); how many calls it made.
  template <typename Operation>
  std::size_t runFailing(std::size_t n, int error, Operation operation) {
    injection.calls.clear();
    injection.failAt = n;
    injection.error = error;
    FileSystemCalls::use(injected);
    operation();
    FileSystemCalls::useSystem();
    return injection.calls.size();
  }

  TempDir home_;
  std::string old_;
  std::function<void()> restoreCalls_ = FileSystemCalls::saveState();
};

std::optional<NSError> writeTrue() {
  try {
    CopyPreferences::setDefaultCopyIsShell(true);
  } catch (const NSError& error) {
    return error;
  }
  return std::nullopt;
}

TEST_F(FileFaultTest, EveryFailingCallOfTheWriteIsReportedOrGotRoundAndLeavesNothingBehind) {
  for (bool withoutUnnamedFiles : {false, true}) {
    SCOPED_TRACE(withoutUnnamedFiles ? "named temporary files" : "unnamed temporary files");
    injection.withoutUnnamedFiles = withoutUnnamedFiles;
    // The files a write without failures gives: over the old file, and where there was none.
    std::filesystem::remove(file());
    runFailing(0, 0, [] { CopyPreferences::setDefaultCopyIsShell(true); });
    std::string keyOnly = *readFile(file());
    putOldFile(old_);
    runFailing(0, 0, [] { CopyPreferences::setDefaultCopyIsShell(true); });
    std::string whole = *readFile(file());
    ASSERT_NE(whole, keyOnly);
    ASSERT_EQ(fileMode(), 0600u);
    const auto trace = injection.calls;

    // The phases of that run: the old file is read up to its close; the rename ends the write;
    // the read-back opens the file again.
    std::vector<Phase> phases;
    Phase phase = Phase::readOld;
    for (const auto& [call, path] : trace) {
      if (phase == Phase::renamed && call == Call::openat && path == file()) {
        phase = Phase::readBack;
      }
      phases.push_back(phase);
      if (phase == Phase::readOld && call == Call::close) phase = Phase::write;
      if (call == Call::renameat) phase = Phase::renamed;
    }
    ASSERT_EQ(phases.back(), Phase::readBack);

    const std::size_t descriptors = openDescriptors();
    std::size_t n = 1;
    for (;; ++n) {
      if (n > trace.size()) {
        // The calls before the n-th are those of a run without failures: past its end, no run
        // reaches the n-th call.
        putOldFile(old_);
        EXPECT_LT(runFailing(n, EIO, writeTrue), n);
        break;
      }
      const auto& [call, path] = trace[n - 1];
      for (int error : failuresOf(call)) {
        putOldFile(old_);
        std::optional<NSError> reported;
        std::size_t made = runFailing(n, error, [&] { reported = writeTrue(); });
        ASSERT_GE(made, n);
        const std::string what = "call " + std::to_string(n) + ", " + nameOf(call) + "(" + path +
                                 ") failing with " +
                                 (error == kShortWrite ? "a short write" : strerrordesc_np(error));
        SCOPED_TRACE(what);
        std::optional<std::string> now = readFile(file());
        ASSERT_TRUE(now);

        EXPECT_EQ(folderEntries(), std::vector<std::string>{"settings.plist"});
        EXPECT_EQ(openDescriptors(), descriptors);
        if (retried(call, error)) {
          EXPECT_FALSE(reported);
          EXPECT_EQ(*now, whole);
          EXPECT_EQ(fileMode(), 0600u);
          continue;
        }
        switch (phases[n - 1]) {
          case Phase::readOld:
            // An old file that cannot be read now is left whole, the write refused with the
            // read's error: replacing it would lose its other keys. One read whole, whose close
            // failed, had its keys carried over.
            if (call == Call::close) {
              EXPECT_FALSE(reported);
              EXPECT_EQ(*now, whole);
            } else {
              ASSERT_TRUE(reported);
              EXPECT_EQ(reported->domain(), NSCocoaErrorDomain);
              EXPECT_EQ(reported->code(), NSError::fileReadError(error, file()).code());
              EXPECT_EQ(reported->posixCode(), error);
              EXPECT_EQ(reported->userInfo().at(NSFilePathErrorKey), PlistValue(file()));
              EXPECT_EQ(*now, old_);
            }
            EXPECT_EQ(fileMode(), 0600u);
            break;
          case Phase::write:
            if (reported) {
              EXPECT_EQ(reported->domain(), NSCocoaErrorDomain);
              EXPECT_EQ(reported->code(), NSError::fileError(error, file()).code());
              // The folder's creation names the folder; the rest, the file.
              EXPECT_EQ(reported->userInfo().at(NSFilePathErrorKey),
                        PlistValue(call != Call::openat && path == folder() ? folder() : file()));
              const NSDictionary* underlying =
                  reported->userInfo().at(NSUnderlyingErrorKey).dictionaryValue();
              ASSERT_TRUE(underlying);
              EXPECT_EQ(underlying->at("code"), PlistValue(std::int64_t{error}));
              EXPECT_EQ(*now, old_);  // byte for byte
            } else {
              EXPECT_EQ(*now, whole);
            }
            EXPECT_EQ(fileMode(), 0600u);
            // Nothing gets round these: the bytes, their flush, their permissions, the rename,
            // the folder.
            if (call == Call::write || call == Call::fsync || call == Call::fchmod ||
                call == Call::renameat || call == Call::mkdirat || call == Call::faccessat) {
              EXPECT_TRUE(reported);
            }
            break;
          case Phase::renamed:
            // The new file is in place: a folder that cannot be flushed changes nothing.
            EXPECT_FALSE(reported);
            EXPECT_EQ(*now, whole);
            break;
          case Phase::readBack:
            // The new file stays; when it cannot be read back it reads as false, not the true
            // just written.
            EXPECT_EQ(*now, whole);
            if (call == Call::close) {
              EXPECT_FALSE(reported);
            } else {
              ASSERT_TRUE(reported);
              EXPECT_EQ(reported->domain(), NSCocoaErrorDomain);
              EXPECT_EQ(reported->code(), NSFileReadCorruptFileError);
              EXPECT_TRUE(reported->userInfo().empty());
            }
            break;
        }
      }
    }
    // The write's calls: the old file's read, the folder, the temporary file and its rename, the
    // read-back.
    EXPECT_GT(n, 20u);
  }
}

TEST_F(FileFaultTest, EveryFailingCallOfTheReadGivesFalse) {
  putOldFile(old_);
  CopyPreferences::setDefaultCopyIsShell(true);
  const std::size_t descriptors = openDescriptors();
  bool value = false;
  const std::size_t calls =
      runFailing(0, 0, [&] { value = CopyPreferences::defaultCopyIsShell(); });
  ASSERT_TRUE(value);
  const auto trace = injection.calls;
  for (std::size_t n = 1; n <= calls; ++n) {
    Call call = trace[n - 1].first;
    for (int error : failuresOf(call)) {
      SCOPED_TRACE("call " + std::to_string(n) + ", " + nameOf(call) + " failing with " +
                   strerrordesc_np(error));
      bool answer = true;
      runFailing(n, error, [&] { answer = CopyPreferences::defaultCopyIsShell(); });
      // Read again after a signal; a close that fails after the whole file was read changes
      // nothing.
      EXPECT_EQ(answer, retried(call, error) || call == Call::close);
      EXPECT_EQ(openDescriptors(), descriptors);
    }
  }
  EXPECT_LT(runFailing(calls + 1, EIO, [] { CopyPreferences::defaultCopyIsShell(); }), calls + 1);
}

}  // namespace
