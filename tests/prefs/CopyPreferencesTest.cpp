#include "prefs/CopyPreferences.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "platform/foundation/Foundation.h"
#include "tests/prefs/WriterError.h"
#include "tests/support/TestSupport.h"

using namespace testing_support;

namespace {

// The user database points at a home of the test's own; HOME points at a "container" elsewhere.
class CopyPreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override { posix::UserDatabase::useEntryWithHome(home_.path()); }
  // Also undoes the entries that a test sets for itself, such as the one without a home, so they
  // do not reach the next test.
  void TearDown() override { posix::UserDatabase::useSystem(); }

  std::string folder() const { return home_ / "Library/Application Support/Trovik"; }
  std::string file() const { return folder() + "/settings.plist"; }
  // Takes the bytes as they are, so a test can store damaged content. The folder is made first
  // because each test begins with an empty home.
  void writeSettings(const std::string& bytes) {
    makeDirs(folder());
    writeFile(file(), bytes);
  }
  // Writes the settings with plistlib from a Python expression, in XML or binary.
  void writeWithPlistlib(const std::string& value, const char* format = "FMT_XML") {
    makeDirs(folder());
    ProcessResult r = python(
        "import plistlib, datetime, sys\n"
        "value = " +
        value +
        "\n"
        "sys.stdout.buffer.write(plistlib.dumps(value, fmt=plistlib." +
        format + "))\n");
    // A failed assertion leaves only this helper, not the calling test, which then runs on without
    // the settings file.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    writeFile(file(), r.out);
  }
  // Directory order is unspecified; the callers expect a single entry, so they need no sorting.
  std::vector<std::string> folderEntries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder())) {
      names.push_back(e.path().filename());
    }
    return names;
  }

  TempDir home_;
  TempDir container_;
  // Must stay below container_: members are built in declaration order, and this initializer reads
  // the container's path.
  ScopedEnv env_{{"HOME", container_.path()}};
};

TEST_F(CopyPreferencesTest, TheFileLivesUnderTheRealHomeNotTheContainer) {
  EXPECT_EQ(CopyPreferences::fileURL().path(),
            home_.path() + "/Library/Application Support/Trovik/settings.plist");
  // HOME is only the fallback, for an entry that has no home and for no entry at all; both then
  // lead to the container.
  posix::UserDatabase::useEntryWithHome(std::nullopt);  // an entry without a home directory
  EXPECT_EQ(CopyPreferences::realHomeDirectory().path(), container_.path());
  posix::UserDatabase::useNoEntry();
  EXPECT_EQ(CopyPreferences::fileURL().path(),
            container_.path() + "/Library/Application Support/Trovik/settings.plist");
}

TEST_F(CopyPreferencesTest, WithoutAFileTheDefaultIsPaths) {
  EXPECT_FALSE(CopyPreferences::defaultCopyIsShell());
  EXPECT_EQ(CopyPreferences::defaultStyle(), CopyStyle::paths);
  // The first flag swaps paths and shell relative to the default, and the second asks for names.
  // The first wins when both are set, so (true, true) gives shell here and not names.
  EXPECT_EQ(CopyPreferences::style(false, false), CopyStyle::paths);
  EXPECT_EQ(CopyPreferences::style(true, false), CopyStyle::shell);
  EXPECT_EQ(CopyPreferences::style(false, true), CopyStyle::names);
  EXPECT_EQ(CopyPreferences::style(true, true), CopyStyle::shell);
}

TEST_F(CopyPreferencesTest, ReadsWhatPlistlibWritesAsTheTableSays) {
  struct Case {
    std::string value;
    const char* format;
    bool expected;
  };
  // Only a boolean, or an integer that is exactly 0 or 1, counts as a value: 1 reads as true but 2
  // as false, and so does the string 'true'. Other entries must not spoil the key, even with a NUL
  // in them; those rows are binary because plistlib refuses control characters in XML.
  const Case cases[] = {
      {"{'defaultCopyIsShell': True}", "FMT_XML", true},
      {"{'defaultCopyIsShell': True, 'other': [1, 'x']}", "FMT_BINARY", true},
      {"{'defaultCopyIsShell': True, 'other': 'nul\\x00value'}", "FMT_BINARY", true},
      {"{'defaultCopyIsShell': True, 'nul\\x00key': 1}", "FMT_BINARY", true},
      {"{'defaultCopyIsShell': False}", "FMT_XML", false},
      {"{'defaultCopyIsShell': 1}", "FMT_XML", true},
      {"{'defaultCopyIsShell': 0}", "FMT_BINARY", false},
      {"{'defaultCopyIsShell': 2}", "FMT_XML", false},
      {"{'defaultCopyIsShell': 'true'}", "FMT_XML", false},
      {"{'defaultCopyIsShell': datetime.datetime(2024, 1, 2)}", "FMT_XML", false},
      {"{'defaultCopyIsShell': {'nested': True}}", "FMT_XML", false},
      {"{'defaultCopyIsShell': [True]}", "FMT_BINARY", false},
      {"{'somethingElse': True}", "FMT_XML", false},
      {"{}", "FMT_XML", false},
      {"[True]", "FMT_XML", false},
      {"'defaultCopyIsShell'", "FMT_BINARY", false},
  };
  // One Python run writes every fixture, one file each.
  TempDir fixtures;
  std::string program = "import plistlib, datetime, sys, os\ncases = [\n";
  for (const Case& c : cases) {
    program += "  (" + c.value + ", plistlib." + c.format + "),\n";
  }
  // Each fixture is named by its index in the table, which is how the loop below finds it.
  program +=
      "]\n"
      "for i, (value, fmt) in enumerate(cases):\n"
      "    open(os.path.join(sys.argv[1], str(i)), 'wb').write(plistlib.dumps(value, fmt=fmt))\n";
  ProcessResult r = python(program, "", {fixtures.path()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // Every round overwrites the same settings file, so the reader has to follow the file and not
    // an earlier answer: row 3 gives true and row 4 false.
    writeSettings(*readFile(fixtures / std::to_string(i)));
    EXPECT_EQ(CopyPreferences::defaultCopyIsShell(), c.expected) << c.value << " " << c.format;
    EXPECT_EQ(CopyPreferences::style(true, false),
              c.expected ? CopyStyle::paths : CopyStyle::shell);
  }
}

TEST_F(CopyPreferencesTest, DamagedFilesReadAsFalse) {
  // The explicit length of 12 keeps the garbage after its leading NUL, which would otherwise end
  // the literal and repeat the empty case. The last entry is a well-formed list whose root is a
  // boolean, not a dictionary.
  const std::string damaged[] = {"", std::string("\x00\x01\xFF garbage\x80", 12), "bplist00",
                                 "<?xml version=\"1.0\"?><plist><dict><key>defaultCopyIsShell",
                                 "<plist version=\"1.0\"><true/></plist>"};
  for (const std::string& bytes : damaged) {
    writeSettings(bytes);
    EXPECT_FALSE(CopyPreferences::defaultCopyIsShell());
  }
  // The file left by the loop has to go first, since a folder cannot be made where a file stands.
  std::filesystem::remove(file());
  makeDirs(file());  // a folder where the file should be
  EXPECT_FALSE(CopyPreferences::defaultCopyIsShell());
}

TEST_F(CopyPreferencesTest, WritingCreatesTheFolderAndAnXmlFileWithTheKey) {
  CopyPreferences::setDefaultCopyIsShell(true);
  EXPECT_TRUE(CopyPreferences::defaultCopyIsShell());
  EXPECT_EQ(CopyPreferences::defaultStyle(), CopyStyle::shell);
  // With shell as the default, the first flag now swaps to paths, while names stay names.
  EXPECT_EQ(CopyPreferences::style(true, true), CopyStyle::paths);
  EXPECT_EQ(CopyPreferences::style(false, true), CopyStyle::names);
  // The raw bytes are checked before parsing to pin the XML header. Printing the repr tells True
  // from 1, which Python treats as equal.
  ProcessResult r = python(
      "import plistlib, sys\n"
      "data = open(sys.argv[1], 'rb').read()\n"
      "assert data.startswith(b'<?xml version=\"1.0\"'), data[:40]\n"
      "assert b'<plist version=\"1.0\">' in data\n"
      "print(repr(plistlib.loads(data, fmt=plistlib.FMT_XML)))\n",
      "", {file()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "{'defaultCopyIsShell': True}\n");
  EXPECT_EQ(folderEntries(), std::vector<std::string>{"settings.plist"});  // no temporary left
}

// The same expression is pasted into the script that makes the file and the one that checks it, so
// the two cannot drift apart. The file starts as binary with a string under the key, so the write
// has to change both the format and that value's type.
TEST_F(CopyPreferencesTest, WritingKeepsEveryOtherKeyWithItsTypeAndValue) {
  const std::string others =
      "{'int': 42, 'negative': -7, 'big': 2**62, 'real': 3.25, 'tiny': 1.5e-300,"
      " 'string': 'Gr\\u00fc\\u00dfe <&>', 'empty': '', 'data': b'\\x00\\xff',"
      " 'date': datetime.datetime(2024, 2, 29, 12, 30, 5),"
      " 'array': [1, 'two', [False]], 'dict': {'nested': {'deep': 1.0}}, 'flag': False}";
  writeWithPlistlib("dict(" + others + ", defaultCopyIsShell='true')", "FMT_BINARY");
  CopyPreferences::setDefaultCopyIsShell(false);
  // Types are compared as well as values because Python holds 1, 1.0 and True equal. Popping the
  // key first lets the final comparison catch any entry that was added, while the loop names the
  // one that differs.
  ProcessResult r = python(
      "import plistlib, datetime\n"
      "expected = " +
      others +
      "\n"
      "data = open('" +
      file() +
      "', 'rb').read()\n"
      "value = plistlib.loads(data, fmt=plistlib.FMT_XML)\n"
      "assert value.pop('defaultCopyIsShell') is False\n"
      "for k in expected:\n"
      "    assert type(value[k]) is type(expected[k]) and value[k] == expected[k], (k, value[k])\n"
      "assert value == expected, value\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST_F(CopyPreferencesTest, WritingOverADamagedFileKeepsOnlyTheKey) {
  // Content that does not parse has no keys to carry over, so the write starts from an empty
  // dictionary instead of failing.
  writeSettings("not a property list");
  CopyPreferences::setDefaultCopyIsShell(true);
  ProcessResult r = python("import plistlib\nprint(plistlib.load(open('" + file() + "', 'rb')))\n");
  EXPECT_EQ(r.out, "{'defaultCopyIsShell': True}\n") << r.err;
}

TEST_F(CopyPreferencesTest, AFileWhereTheFolderShouldBeFailsAndWritesNothing) {
  // Only the parents are made, so that the last folder's name is free for the file that blocks it.
  makeDirs(home_ / "Library/Application Support");
  writeFile(folder(), "a file, not a folder");
  auto error = writerError(true);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), NSCocoaErrorDomain);
  EXPECT_EQ(error->code(), NSFileWriteFileExistsError);
  EXPECT_EQ(readFile(folder()), "a file, not a folder");
}

TEST_F(CopyPreferencesTest, AFailedWriteLeavesThePreviousStateAndNoTemporaryFile) {
  // The settings folder itself exists here, so the write gets past making it and fails at putting
  // the file in place. That is the point where a temporary file could be left behind, hence the
  // check of the folder's entries.
  makeDirs(file() + "/inside");  // a folder (not empty) where the file should be
  auto error = writerError(true);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), NSCocoaErrorDomain);
  EXPECT_EQ(error->code(), NSFileWriteUnknownError);
  EXPECT_EQ(error->userInfo().at(NSFilePathErrorKey), PlistValue(file()));
  EXPECT_TRUE(std::filesystem::is_directory(file() + "/inside"));
  EXPECT_EQ(folderEntries(), std::vector<std::string>{"settings.plist"});
}

TEST_F(CopyPreferencesTest, AReadBackMismatchThrowsCorruptFileWithEmptyUserInfo) {
  // 3 MiB of data in a binary file is over 4 MiB as XML's base64: more than a query reads, so the
  // file just written reads back as false.
  writeWithPlistlib("{'blob': bytes(3 << 20)}", "FMT_BINARY");
  // Base64 turns 3145728 bytes into 4194304 characters, exactly 4 MiB, and the markup takes the
  // file over it. The check runs after the file is in place, so this error does not mean that the
  // old settings are still there.
  auto error = writerError(true);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), NSCocoaErrorDomain);
  EXPECT_EQ(error->code(), NSFileReadCorruptFileError);
  EXPECT_TRUE(error->userInfo().empty());
  // The new file stays on disk, in XML, with the key.
  ProcessResult r = python(
      "import plistlib, sys\n"
      "value = plistlib.load(open(sys.argv[1], 'rb'), fmt=plistlib.FMT_XML)\n"
      "print(value['defaultCopyIsShell'], len(value['blob']))\n",
      "", {file()});
  EXPECT_EQ(r.out, "True 3145728\n") << r.err;
}

TEST_F(CopyPreferencesTest, WritingFalseOverAnUnreadableResultPassesTheCheck) {
  // A file that cannot be read back also reads as false, so writing false never fails the check.
  writeWithPlistlib("{'blob': bytes(3 << 20)}", "FMT_BINARY");
  // The same blob makes writing true throw; here the wanted value and the one read back are both
  // false.
  EXPECT_FALSE(writerError(false));
}

// The writer's POSIX error (0 for none), run as a user without root's rights: as root the writer
// may write anything, so a child of the test's takes nobody's ids first.
int unprivilegedWriteError(bool value) {
  if (::geteuid() != 0) {
    auto error = writerError(value);
    return error ? (error->posixCode() ? error->posixCode() : -1) : 0;
  }
  pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(254);
    auto error = writerError(value);
    ::_exit(error ? (error->posixCode() ? error->posixCode() : 253) : 0);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A settings file that is a symbolic link, as dotfile managers make them: the link stays, and the
// file it points at is written (atomically, in its own folder, with every other key), or, when the
// writer may not write it, the write fails with the system's error and changes nothing.
TEST_F(CopyPreferencesTest, ASymbolicLinkStaysAndItsTargetIsWritten) {
  const std::string dotfiles = home_ / "dotfiles";
  const std::string target = dotfiles + "/trovik.plist";
  struct Case {
    const char* name;
    std::function<void()> arrange;  // makes the link at file(); the target holds {'other': 7}
    std::string linkText;           // what the link must still say
    int error;                      // the write's POSIX error, 0 when it succeeds
  };
  auto holdingOther = [&] {
    makeDirs(dotfiles);
    ProcessResult r = python(
        "import plistlib, sys\nplistlib.dump({'other': 7}, open(sys.argv[1], "
        "'wb'), fmt=plistlib.FMT_BINARY)\n",
        "", {target});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  };
  auto link = [&](const std::string& to, const std::string& at) {
    ASSERT_EQ(::symlink(to.c_str(), at.c_str()), 0) << at;
  };
  const std::vector<Case> cases = {
      {"a relative link",
       [&] {
         holdingOther();
         link("../../../dotfiles/trovik.plist", file());
       },
       "../../../dotfiles/trovik.plist", 0},
      {"a link to a link, absolute",
       [&] {
         holdingOther();
         link(target, dotfiles + "/current.plist");
         link(dotfiles + "/current.plist", file());
       },
       dotfiles + "/current.plist", 0},
      {"a dangling link, written at its target",
       [&] {
         makeDirs(dotfiles);
         link(target, file());
       },
       target, 0},
      {"a link in a circle",
       [&] {
         makeDirs(dotfiles);
         link(file(), target);
         link(target, file());
       },
       target, ELOOP},
      // As nobody: the target is root's, in a folder nobody may write, or in one anybody may.
      {"a link to a file in a folder it may not write",
       [&] {
         holdingOther();
         ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
         ASSERT_EQ(::chmod(dotfiles.c_str(), 0755), 0);
         link(target, file());
       },
       target, EACCES},
      {"a link to a file it may not write, in a folder it may",
       [&] {
         holdingOther();
         ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
         ASSERT_EQ(::chmod(dotfiles.c_str(), 0777), 0);
         link(target, file());
       },
       target, EACCES},
  };
  const bool root = ::geteuid() == 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(home_ / "Library");
    std::filesystem::remove_all(dotfiles);
    makeDirs(folder());
    c.arrange();
    if (c.error == EACCES && !root) {
      // The user's own files: make them another's by taking the rights away.
      ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
    }
    const bool mayWrite = c.error != EACCES;
    if (root) {
      // nobody reaches the home, and the settings folder is its own.
      ASSERT_EQ(::chmod(home_.path().c_str(), 0755), 0);
      for (const std::string& dir : {home_ / "Library", home_ / "Library/Application Support",
                                     folder(), mayWrite ? dotfiles : folder()}) {
        ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0) << dir;
      }
      std::error_code missing;
      if (mayWrite && std::filesystem::exists(target, missing)) {
        ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
      }
    }
    const std::optional<std::string> before = readFile(target);

    EXPECT_EQ(unprivilegedWriteError(true), c.error);

    std::error_code ec;
    EXPECT_TRUE(std::filesystem::is_symlink(file(), ec));
    EXPECT_EQ(std::filesystem::read_symlink(file(), ec).string(), c.linkText);
    if (c.error) {
      EXPECT_EQ(readFile(target), before);
    } else {
      // plistlib reads the target through the link: the key and the other key it held.
      ProcessResult r = python(
          "import plistlib, sys\nprint(sorted(plistlib.load(open(sys.argv[1], "
          "'rb'), fmt=plistlib.FMT_XML).items()))\n",
          "", {file()});
      EXPECT_EQ(r.out, before ? "[('defaultCopyIsShell', True), ('other', 7)]\n"
                              : "[('defaultCopyIsShell', True)]\n")
          << r.err;
      EXPECT_TRUE(std::filesystem::is_regular_file(target, ec));
    }
    // Nothing left behind in either folder.
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"settings.plist"});
    for (const auto& entry : std::filesystem::directory_iterator(dotfiles)) {
      EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
    }
  }
}

// A failed write is worded by its cause, in the user's language, with the code beside it for the
// log. Where the fault can be made for real it is; a full disk and a read-only volume are errors
// as the system reports them.
TEST_F(CopyPreferencesTest, AFailedWriteNamesItsCauseInTheUsersWords) {
  // Strings are isolated where a format puts them in.
  auto quoted = [](const std::string& open, const std::string& path, const std::string& close) {
    return open + "\u2068" + path + "\u2069" + close;
  };
  const std::string leftEn = " The settings file was left as it was.";
  struct Case {
    const char* name;
    std::function<NSError()> failure;
    const char* language;
    std::string text;
    std::string code;
  };
  auto realFailure = [&](std::function<void()> arrange) {
    return [this, arrange] {
      std::filesystem::remove_all(home_ / "Library");
      arrange();
      return writerError(true).value_or(NSError("none", 0));
    };
  };
  const std::vector<Case> cases = {
      {"a folder where the file should be", realFailure([&] { makeDirs(file() + "/inside"); }),
       "en_US.UTF-8", quoted("“", file(), "” is a folder.") + leftEn,
       "NSCocoaErrorDomain 512, EISDIR 21"},
      {"a file where the folder should be", realFailure([&] {
         makeDirs(home_ / "Library/Application Support");
         writeFile(folder(), "");
       }),
       "en_US.UTF-8",
       quoted("The folder “", folder(), "” cannot be made: a file is in the way.") + leftEn,
       "NSCocoaErrorDomain 516, EEXIST 17"},
      {"the disk full", [&] { return NSError::fileError(ENOSPC, file()); }, "en_US.UTF-8",
       "The disk is full." + leftEn, "NSCocoaErrorDomain 640, ENOSPC 28"},
      {"the disk full, in German", [&] { return NSError::fileError(ENOSPC, file()); },
       "de_DE.UTF-8", "Die Festplatte ist voll. Die Einstellungsdatei wurde nicht verändert.",
       "NSCocoaErrorDomain 640, ENOSPC 28"},
      {"a read-only volume", [&] { return NSError::fileError(EROFS, file()); }, "en_US.UTF-8",
       quoted("The folder “", folder(), "” is read-only.") + leftEn,
       "NSCocoaErrorDomain 642, EROFS 30"},
      {"a read-only volume, in Japanese", [&] { return NSError::fileError(EROFS, file()); },
       "ja_JP.UTF-8",
       quoted("フォルダ「", folder(), "」は読み出し専用です。") +
           "設定ファイルは変更されていません。",
       "NSCocoaErrorDomain 642, EROFS 30"},
      {"the old file unreadable for a moment", [&] { return NSError::fileReadError(EIO, file()); },
       "en_US.UTF-8",
       "The settings file could not be read just now, and writing it would lose its other "
       "settings." +
           leftEn,
       "NSCocoaErrorDomain 256, EIO 5"},
      {"the value read back changed", [] { return NSError(NSCocoaErrorDomain, 259); },
       "fr_FR.UTF-8",
       "Le réglage a été écrit, mais le fichier relu donne l’autre valeur : un autre programme "
       "l’a modifié ou remplacé entre-temps, ou il ne peut pas être relu.",
       "NSCocoaErrorDomain 259"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NSError error = c.failure();
    ScopedEnv language = languageEnv(c.language);
    NSBundle bundle(builtBundlePath());
    EXPECT_EQ(settingsWriteFailureText(error, bundle), c.text);
    EXPECT_EQ(settingsWriteFailureCode(error), c.code);
  }
}

}  // namespace
