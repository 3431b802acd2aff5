// A reader running while the writer toggles the setting always finds a whole file.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/foundation/Foundation.h"
#include "prefs/CopyPreferences.h"
#include "tests/support/TestSupport.h"

using namespace testing_support;

namespace {

TEST(AtomicWrite, AReaderNeverSeesAMissingOrPartialFile) {
  TempDir home;
  posix::UserDatabase::useEntryWithHome(home.path());
  // This write comes before the thread starts, so the file exists by the first read and a missing
  // one can only come from a later write.
  CopyPreferences::setDefaultCopyIsShell(false);
  NSURL file = CopyPreferences::fileURL();

  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 300; ++i) CopyPreferences::setDefaultCopyIsShell(i % 2 == 0);
    done = true;
  });
  int reads = 0, bad = 0;
  // Reads go on past the writer's end until there are 100, so a quick writer cannot leave the test
  // with hardly a read.
  while (!done || reads < 100) {
    std::optional<NSData> data = NSData::dataWithContentsOfURL(file);
    ++reads;
    try {
      if (!data) throw std::runtime_error("missing");
      PlistValue root = NSPropertyListSerialization::propertyListWithData(*data, 0, nullptr);
      // A file that parses without the key is counted here, a throw in the handler.
      if (!root.dictionaryValue() || !root.dictionaryValue()->count("defaultCopyIsShell")) ++bad;
    } catch (const std::exception&) {
      ++bad;
    }
  }
  writer.join();
  posix::UserDatabase::useSystem();
  EXPECT_EQ(bad, 0) << "of " << reads << " reads";
}

}  // namespace
