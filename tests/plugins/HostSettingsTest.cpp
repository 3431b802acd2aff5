// The host's keys in the settings file, written beside the extension's: the writer keeps what it
// cannot take in whole, follows a dotfile manager's link, and a hostile file read inside a file
// manager gives the defaults instead of a crash.
#include "host/plugins/common/HostSettings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;

// Reads in binary so that comparisons are byte for byte; a file that cannot be opened comes back
// as an empty string, not as an error.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Replaces whatever the file held. The temporary stream closes at the end of the statement, so the
// bytes are written out before the caller's next step reads them.
void put(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class HostSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, since mkdtemp puts the folder's real name over the X's in place.
    char pattern[] = "/tmp/trovik-host-settings-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

const char* const kStyleOnly =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
    "\t<key>defaultCopyIsShell</key>\n\t<true/>\n</dict>\n</plist>\n";

TEST_F(HostSettingsTest, ALinkStaysALinkAndItsTargetGainsTheKeyBesideTheOthers) {
  fs::create_directories(folder_ / "dotfiles");
  put(folder_ / "dotfiles" / "settings.plist", kStyleOnly);
  // The relative target resolves against the folder holding the link, not the test's working
  // directory.
  fs::create_symlink("dotfiles/settings.plist", folder_ / "settings.plist");

  trovik_settings::writeBool(trovik_settings::kPrimarySelectionKey, true,
                             (folder_ / "settings.plist").string());

  // Writing a new file over the given path would have replaced the link itself.
  EXPECT_TRUE(fs::is_symlink(folder_ / "settings.plist"));
  // Read at the target's own path, so the other key must have survived there and not in a copy
  // beside the link.
  const std::string written = slurp(folder_ / "dotfiles" / "settings.plist");
  EXPECT_NE(written.find("defaultCopyIsShell"), std::string::npos) << written;
  EXPECT_TRUE(trovik_settings::primarySelection((folder_ / "settings.plist").string()));
}

TEST_F(HostSettingsTest, AFileThatCannotBeTakenInWholeIsLeftAsItWasAndReadsAsTheDefaults) {
  std::string deep = "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict><key>k</key>";
  // Every array is closed again below, so depth is the only thing unusual about this file.
  for (int i = 0; i < 100000; ++i) deep += "<array>";
  for (int i = 0; i < 100000; ++i) deep += "</array>";
  deep += "</dict></plist>\n";
  const struct {
    const char* what;
    // A std::string keeps its length, so the binary case's 40 trailing NULs count: 11 + 40 = 51
    // bytes are written and compared.
    std::string bytes;
  } cases[] = {
      {"containers nested 100,000 deep", deep},
      {"a binary property list", std::string("bplist00\xd1\x01\x02", 11) + std::string(40, '\0')},
      {"no property list at all", "not a property list"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = folder_ / "settings.plist";
    put(file, c.bytes);
    EXPECT_FALSE(trovik_settings::primarySelection(file.string()));
    EXPECT_THROW(
        trovik_settings::writeBool(trovik_settings::kPrimarySelectionKey, true, file.string()),
        std::runtime_error);
    EXPECT_EQ(slurp(file), c.bytes);
  }
  // A folder where the file should be is left too.
  fs::remove(folder_ / "settings.plist");
  // The name is free only because the loop's last file was removed just before.
  fs::create_directory(folder_ / "settings.plist");
  EXPECT_THROW(trovik_settings::writeBool(trovik_settings::kPrimarySelectionKey, true,
                                          (folder_ / "settings.plist").string()),
               std::runtime_error);
  EXPECT_TRUE(fs::is_directory(folder_ / "settings.plist"));
}

TEST_F(HostSettingsTest, AMissingOrEmptyFileIsWrittenWithTheKeyAlone) {
  for (bool empty : {false, true}) {
    const fs::path file = folder_ / (empty ? "empty.plist" : "missing.plist");
    // Zero bytes count as a new file, unlike the unreadable text above, which makes the writer
    // throw.
    if (empty) put(file, "");
    trovik_settings::writeBool(trovik_settings::kPrimarySelectionKey, true, file.string());
    EXPECT_TRUE(trovik_settings::primarySelection(file.string())) << file;
  }
}

}  // namespace
