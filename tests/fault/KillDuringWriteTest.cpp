// kill -9 at random moments while a child toggles the setting: the file always parses, holds the
// key and every other key it held, and no temporary file outlives the next write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "platform/foundation/Foundation.h"
#include "prefs/CopyPreferences.h"
#include "tests/support/TestSupport.h"

using namespace testing_support;

namespace {

std::vector<std::string> temporaries(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename() != "settings.plist") found.push_back(entry.path().filename());
  }
  return found;
}

TEST(KillDuringWrite, TheSettingsFileSurvivesEveryKill) {
  TempDir home;
  std::string folder = home / "Library/Application Support/Trovik";
  makeDirs(folder);
  ProcessResult made = python(
      "import plistlib, datetime\n"
      "plistlib.dump({'defaultCopyIsShell': False, 'window': [10, 20.5], 'name': 'Zo\\u00eb',\n"
      "  'when': datetime.datetime(2025, 5, 1), 'blob': b'\\x01\\x02', 'nested': {'a': True}},\n"
      "  open('" +
      folder + "/settings.plist', 'wb'))\n");
  ASSERT_EQ(made.exitCode, 0) << made.err;
  posix::UserDatabase::useEntryWithHome(home.path());
  auto read = [&] {
    auto data = NSData::dataWithContentsOfURL(CopyPreferences::fileURL());
    if (!data) throw std::runtime_error("the settings file is missing");
    PlistValue root = NSPropertyListSerialization::propertyListWithData(*data, 0, nullptr);
    if (!root.dictionaryValue()) throw std::runtime_error("the root is not a dictionary");
    return *root.dictionaryValue();
  };
  NSDictionary original = read();
  original.erase("defaultCopyIsShell");

  std::mt19937 random(20261216);
  int leftovers = 0;
  const int kills = 300;
  for (int i = 0; i < kills; ++i) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::string homePath = home.path();
    char* argv[] = {const_cast<char*>(TROVIK_TOGGLER_BINARY), homePath.data(), nullptr};
    pid_t child;
    ASSERT_EQ(posix_spawn(&child, argv[0], &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    // The moment: after 0 to 4 completed writes, wherever the child then is.
    int writes = static_cast<int>(random() % 5);
    char progress;
    for (int k = 0; k < writes; ++k) ASSERT_EQ(::read(pipeFds[0], &progress, 1), 1);
    kill(child, SIGKILL);
    int status;
    waitpid(child, &status, 0);
    close(pipeFds[0]);

    NSDictionary now;
    ASSERT_NO_THROW(now = read()) << "after kill " << i;
    ASSERT_TRUE(now.count("defaultCopyIsShell")) << "after kill " << i;
    EXPECT_TRUE(now.at("defaultCopyIsShell").get<bool>()) << "after kill " << i;
    now.erase("defaultCopyIsShell");
    ASSERT_EQ(now, original) << "after kill " << i;
    // Each write first removes what a killed writer left, so at most one is ever there.
    std::size_t left = temporaries(folder).size();
    EXPECT_LE(left, 1u) << "after kill " << i;
    if (left != 0) ++leftovers;
  }
  // A killed writer leaves its temporary file until the next write removes it.
  CopyPreferences::setDefaultCopyIsShell(true);
  EXPECT_TRUE(temporaries(folder).empty());
  // Where the file system has unnamed temporary files, the new file has a name only in the
  // instant between being complete and being renamed, so few kills can leave one. Elsewhere it is
  // named while it is written, and any number of kills may.
  int unnamed = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (unnamed >= 0) {
    ::close(unnamed);
    EXPECT_LE(leftovers, kills / 20) << "kills that left a temporary file until the next write";
  }
  RecordProperty("kills_leaving_a_named_temporary", leftovers);
  posix::UserDatabase::useSystem();
}

}  // namespace
