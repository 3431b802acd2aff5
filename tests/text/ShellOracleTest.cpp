// Real shells are the oracle for the shell style: the copied text, evaluated by dash, bash and zsh,
// must give back exactly the original paths as separate words. Python's strict UTF-8 decoder says
// whether every style's text is valid UTF-8, and its "replace" decoder (one U+FFFD per maximal
// subpart) is the oracle for the paths and names styles.
#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"
#include "text/CopyStyle.h"
#include "text/PathText.h"

using namespace testing_support;

namespace {

std::vector<std::string> nastyPaths() {
  std::vector<std::string> paths = {
      "/plain/path-1.0_x+y=z:w,@%",
      "/tmp/with space",
      "/tmp/it's",
      "'",
      "''",
      "/tmp/\"double\"",
      "/tmp/back\\slash\\",
      "/tmp/$HOME and ${PATH} $(id) `id`",
      "/tmp/line\nbreak",
      "/tmp/tab\there\r\x01\x1b[31m",
      "/tmp/glob*?[a]{b,c}~",
      "/tmp/semi;amp&pipe|lt<gt>#hash!bang",
      "/tmp/Caf\xC3\xA9/\xE6\x97\xA5\xE6\x9C\xAC/\xF0\x9F\x98\x80",
      "/tmp/invalid\xFF\xFE\xC3",
      "\xFF",
      "\xC3'\x80\xE2\x82x\xED\xA0\x80\xF4\x90\x80\x80\xF0\x9F\x98\xC0\xAF.\n\xF8",
      "/tmp/Caf\xE9 it's/\xE6\x97\xA5\xFF\xE6\x9C\xAC 1\xFF"
      "2",
      "",
      "-n",
      "/tmp/it\xE2\x80\x99s",
      std::string(4000, 'a') + "/" + std::string(300, '\''),
  };
  // Paths read in blocks of sixteen or thirty-two bytes: one byte that decides the quoting first,
  // last or in the middle of a path a little shorter than, as long as, or a little longer than one
  // or two blocks.
  for (std::size_t length : {15, 16, 17, 31, 32, 33, 63, 64, 65}) {
    for (std::size_t at : {std::size_t{0}, length / 2, length - 1}) {
      for (char byte : {' ', '\'', '\xFF', '\xC3'}) {
        std::string path(length, 'a');
        path[at] = byte;
        if (byte == '\xC3') path.insert(at + 1, 1, '\xA9');
        paths.push_back(path);
      }
    }
  }
  // After a character outside ASCII, ASCII runs shorter than, as long as and longer than the
  // eight bytes the UTF-8 check skips at a time, then a sequence that is well-formed, one cut
  // short at the end, or a surrogate.
  for (std::size_t run : {0, 7, 8, 9, 17}) {
    for (const char* next : {"\xC3\xBC", "\xC3", "\xED\xA0\x80"}) {
      paths.push_back("/tmp/\xC3\xA9" + std::string(run, 'a') + next);
    }
  }
  return paths;
}

std::vector<std::string> splitNul(const std::string& text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\0') {
      words.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return words;
}

TEST(ShellOracle, DashBashAndZshGiveBackEveryPathAsOneWord) {
  std::vector<std::string> paths = nastyPaths();
  std::string text = CopyStyle(CopyStyle::shell).format(PathList(paths));
  TempDir dir;
  writeFile(dir / "script.sh", "printf '%s\\0' " + text + "\n");
  for (const char* shell : {"dash", "bash", "zsh"}) {
    ProcessResult result = run({shell, dir / "script.sh"});
    ASSERT_EQ(result.exitCode, 0) << shell << ": " << result.err;
    EXPECT_EQ(splitNul(result.out), paths) << shell;
  }
}

TEST(ShellOracle, EveryStyleIsValidUTF8AndPathsAndNamesShowTheReplacementCharacter) {
  std::vector<std::string> paths = nastyPaths();
  std::string input;
  for (const std::string& p : paths) input += p + '\0';
  for (CopyStyle style : {CopyStyle::paths, CopyStyle::shell, CopyStyle::names}) {
    input += style.format(PathList(paths)) + '\0';
  }
  // For each path: its replace-decoded form, that of its last component, and "1" when it is
  // valid UTF-8; then "1" for each style's text that is valid UTF-8.
  ProcessResult result = python(
      "import sys\n"
      "data = sys.stdin.buffer.read().split(b'\\0')[:-1]\n"
      "def valid(b):\n"
      "    try:\n"
      "        b.decode('utf-8')\n"
      "        return b'1'\n"
      "    except UnicodeDecodeError:\n"
      "        return b'0'\n"
      "out = []\n"
      "for p in data[:-3]:\n"
      "    last = p.rstrip(b'/').rsplit(b'/', 1)[-1] if p.rstrip(b'/') else p[:1]\n"
      "    out += [b.decode('utf-8', 'replace').encode('utf-8') for b in (p, last)] + [valid(p)]\n"
      "out += [valid(t) for t in data[-3:]]\n"
      "sys.stdout.buffer.write(b''.join(o + b'\\0' for o in out))\n",
      input);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  std::vector<std::string> expected = splitNul(result.out);
  ASSERT_EQ(expected.size(), 3 * paths.size() + 3);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    PathList one{paths[i]};
    EXPECT_EQ(CopyStyle(CopyStyle::paths).format(one), expected[3 * i]) << paths[i];
    if (!paths[i].empty()) {
      EXPECT_EQ(CopyStyle(CopyStyle::names).format(one), expected[3 * i + 1]) << paths[i];
    }
    EXPECT_EQ(isValidUTF8(paths[i]), expected[3 * i + 2] == "1") << paths[i];
    if (isValidUTF8(paths[i])) {
      EXPECT_EQ(replacingInvalidUTF8(paths[i]), paths[i]);
    }
  }
  for (std::size_t style = 0; style < 3; ++style) {
    EXPECT_EQ(expected[3 * paths.size() + style], "1") << "style " << style;
  }
}

// A long text is made at the length found before it is written: that length must be exact.
TEST(ShellOracle, EachWordsLengthIsKnownBeforeItIsWritten) {
  for (const std::string& path : nastyPaths()) {
    EXPECT_EQ(shellWordOf(path).size, shellQuote(path).size()) << path;
  }
}

// A long selection is quoted a piece of a few thousand paths at a time, on several threads: its
// text is still each path's word, in order, one space between them, and dash reads back the paths.
TEST(ShellOracle, ALongSelectionIsEachPathsWordInOrder) {
  std::vector<std::string> nasty = nastyPaths();
  auto urls = std::make_shared<std::vector<NSURL>>();
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < 3 * 4096 + 17; ++i) {
    std::string path = std::to_string(i);
    path.insert(0, 1, '/');
    path += nasty[i % nasty.size()];
    urls->push_back(NSURL::fileURLWithPath(path, i % 5 == 0));
    paths.emplace_back(urls->back().path());
  }
  std::string text = CopyStyle(CopyStyle::shell).format(PathList::ofURLs(urls));
  std::string expected;
  for (const std::string& path : paths) {
    if (!expected.empty()) expected += ' ';
    expected += shellQuote(path);
  }
  EXPECT_TRUE(text == expected);  // not printed: half a megabyte
  TempDir dir;
  writeFile(dir / "script.sh", "printf '%s\\0' " + text + "\n");
  ProcessResult result = run({"dash", dir / "script.sh"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(splitNul(result.out) == paths);
}

TEST(ShellOracle, PythonShlexAgreesOnWhichPathsNeedQuoting) {
  std::vector<std::string> paths = nastyPaths();
  std::string input;
  for (const std::string& p : paths) input += p + '\0';
  ProcessResult result = python(
      "import sys, shlex\n"
      "data = sys.stdin.buffer.read().split(b'\\0')[:-1]\n"
      "for p in data:\n"
      "    s = p.decode('utf-8', 'surrogateescape')\n"
      "    sys.stdout.write('1' if shlex.quote(s) != s else '0')\n",
      input);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  ASSERT_EQ(result.out.size(), paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(shellQuote(paths[i]) != paths[i], result.out[i] == '1') << paths[i];
  }
}

}  // namespace
