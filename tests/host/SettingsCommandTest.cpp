// trovik-settings on the command line (--get, --set-default, --help), run as a user runs it, with
// Python's plistlib reading what it wrote: the exit status and the message for each outcome of
// the writer, and no display needed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

using namespace testing_support;

namespace {

class SettingsCommandTest : public ::testing::Test {
 protected:
  // trovik-settings with --user-home and no display at all.
  ProcessResult settings(std::vector<std::string> args) {
    args.insert(args.begin(), {TROVIK_SETTINGS_BINARY, "--user-home", home_.path()});
    return run(args, "", {"DISPLAY=", "WAYLAND_DISPLAY="});
  }
  std::string file() { return home_ / "Library/Application Support/Trovik/settings.plist"; }
  // The file's "defaultCopyIsShell" and its other keys, as plistlib reads them.
  std::string readBack() {
    return python(
               "import plistlib, sys\n"
               "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
               "print(repr(d.get('defaultCopyIsShell')), sorted(k for k in d if k != "
               "'defaultCopyIsShell'))\n",
               "", {file()})
        .out;
  }
  TempDir home_;
};

TEST_F(SettingsCommandTest, SetsAndGetsTheDefaultStyleKeepingTheOtherKeys) {
  ProcessResult get = settings({"--get"});
  EXPECT_EQ(get.exitCode, 0) << get.err;
  EXPECT_EQ(get.out, "file: " + file() + "\ndefault: paths\n");  // no file yet

  makeDirs(home_ / "Library/Application Support/Trovik");
  writeFile(file(),
            "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>other</key>"
            "<integer>7</integer></dict></plist>");
  for (const char* style : {"shell", "paths", "shell"}) {
    ProcessResult set = settings({"--set-default", style});
    EXPECT_EQ(set.exitCode, 0) << set.err;
    EXPECT_EQ(set.out, "file: " + file() + "\ndefault: " + style + "\n");
    EXPECT_EQ(readBack(),
              std::string(style == std::string("shell") ? "True" : "False") + " ['other']\n");
    EXPECT_EQ(settings({"--get"}).out, set.out);
  }
}

TEST_F(SettingsCommandTest, AWriteThatFailsSaysWhatTheWriterReportedAndExitsOne) {
  // A file stands where the settings folder would go: the folder cannot be made.
  makeDirs(home_ / "Library/Application Support");
  writeFile(home_ / "Library/Application Support/Trovik", "in the way");
  ProcessResult set = settings({"--set-default", "shell"});
  EXPECT_EQ(set.exitCode, 1);
  EXPECT_EQ(set.out, "");
  EXPECT_EQ(set.err.rfind("trovik-settings: the default style could not be set to shell: "
                          "NSCocoaErrorDomain ",
                          0),
            0u)
      << set.err;
  EXPECT_NE(set.err.find("The settings file was left as it was."), std::string::npos) << set.err;
  EXPECT_EQ(readFile(home_ / "Library/Application Support/Trovik"), "in the way");
}

TEST_F(SettingsCommandTest, UsageErrorsExitTwoAndHelpNamesEveryOption) {
  const std::vector<std::vector<std::string>> wrong = {{"--set-default"},
                                                       {"--set-default", "names"},
                                                       {"--set-default", "true"},
                                                       {"--get", "--set-default", "paths"},
                                                       {"--get", "--bogus"}};
  for (const auto& args : wrong) {
    ProcessResult r = settings(args);
    EXPECT_EQ(r.exitCode, 2) << args.back();
    EXPECT_EQ(r.err.rfind("trovik-settings: ", 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(readFile(file()));  // none of them wrote

  ProcessResult help = run({TROVIK_SETTINGS_BINARY, "--help"});
  EXPECT_EQ(help.exitCode, 0);
  for (const char* option : {"--get", "--set-default paths|shell", "--user-home DIR", "--help"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option << "\n" << help.out;
  }
}

}  // namespace
