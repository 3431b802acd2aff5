// Real shells are the oracle for the shell style: the copied text, evaluated by dash and by bash,
// must give back exactly the original paths as separate words.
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
      "",
      "-n",
      "/tmp/it\xE2\x80\x99s",
      std::string(4000, 'a') + "/" + std::string(300, '\''),
  };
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

TEST(ShellOracle, DashAndBashGiveBackEveryPathAsOneWord) {
  std::vector<std::string> paths = nastyPaths();
  std::string text = CopyStyle(CopyStyle::shell).format(PathList(paths));
  TempDir dir;
  writeFile(dir / "script.sh", "printf '%s\\0' " + text + "\n");
  for (const char* shell : {"dash", "bash"}) {
    ProcessResult result = run({shell, dir / "script.sh"});
    ASSERT_EQ(result.exitCode, 0) << shell << ": " << result.err;
    EXPECT_EQ(splitNul(result.out), paths) << shell;
  }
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
