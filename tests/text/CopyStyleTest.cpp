#include <gtest/gtest.h>

#include <unordered_set>

#include "platform/foundation/NSBundle.h"
#include "tests/support/TestSupport.h"
#include "text/CopyStyle.h"
#include "text/PathText.h"

using namespace testing_support;

namespace {

struct FormatCase {
  CopyStyle style;
  PathList paths;
  std::string text;
};

TEST(CopyStyleFormat, JoinsEntriesWithTheStyleSeparatorAndNothingAfterTheLast) {
  const FormatCase cases[] = {
      {CopyStyle::paths, {"/tmp/a", "/tmp/b c"}, "/tmp/a\n/tmp/b c"},
      {CopyStyle::shell, {"/tmp/a", "/tmp/b c"}, "/tmp/a '/tmp/b c'"},
      {CopyStyle::names, {"/tmp/a.txt", "/Volumes/Data/Folder"}, "a.txt\nFolder"},
      {CopyStyle::paths, {"/only"}, "/only"},
      {CopyStyle::shell, {"/only one"}, "'/only one'"},
      {CopyStyle::names, {"/only/one"}, "one"},
      {CopyStyle::paths, {"/x", "/x", "/a"}, "/x\n/x\n/a"},  // never sorted or deduplicated
      {CopyStyle::shell, {}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.style.format(c.paths), c.text);
  }
}

TEST(CopyStyle, IsAValueComparedAndHashedByCase) {
  CopyStyle a = CopyStyle::shell;
  CopyStyle b = a;
  EXPECT_EQ(a, b);
  EXPECT_NE(a, CopyStyle(CopyStyle::paths));
  std::unordered_set<CopyStyle> set{CopyStyle::paths, CopyStyle::shell, CopyStyle::names,
                                    CopyStyle::shell};
  EXPECT_EQ(set.size(), 3u);
}

TEST(CopyStyle, SuffixComesFromTheTableAndPathsHasNone) {
  auto env = languageEnv("en_US.UTF-8");
  NSBundle::setMainBundlePath(builtBundlePath());
  EXPECT_EQ(CopyStyle(CopyStyle::paths).suffix(), "");
  EXPECT_EQ(CopyStyle(CopyStyle::shell).suffix(), " (Shell)");
  EXPECT_EQ(CopyStyle(CopyStyle::names).suffix(), " (Names)");
}

TEST(ShellQuote, QuotesWholePathsOnlyWhenACodePointIsOutsideTheSafeSet) {
  const std::pair<std::string, std::string> cases[] = {
      {"/opt/tool-2.0_beta+x=y:z,1%", "/opt/tool-2.0_beta+x=y:z,1%"},
      {"/", "/"},
      {"", "''"},
      {"/tmp/My Files", "'/tmp/My Files'"},
      {"/tmp/it's", "'/tmp/it'\\''s'"},
      {"'", "''\\'''"},
      {"/tmp/Caf\xC3\xA9", "'/tmp/Caf\xC3\xA9'"},
      {"/tmp/~old", "'/tmp/~old'"},
      {"/tmp/it\xE2\x80\x99s", "'/tmp/it\xE2\x80\x99s'"},  // U+2019 is only unsafe
      {"/tmp/a\\b\"$`!", "'/tmp/a\\b\"$`!'"},
      {"/tmp/bad\xFF", "'/tmp/bad\xFF'"},  // invalid UTF-8 passes through, quoted
  };
  for (const auto& [input, quoted] : cases) {
    EXPECT_EQ(shellQuote(input), quoted) << input;
  }
}

TEST(Normalise, RemovesOneTrailingSlashButNeverTheRoot) {
  const std::pair<std::string, std::string> cases[] = {
      {"/", "/"},
      {"", ""},
      {"/tmp/", "/tmp"},
      {"/tmp//", "/tmp/"},
      {"//", "/"},
      {"a/", "a"},
      {"/tmp", "/tmp"},
      {"e\xCC\x81/", "e\xCC\x81"},  // e + combining acute: two characters, slash removed
      // A prepended concatenation mark joins the slash into its own cluster: one character.
      {"\xD8\x80/", "\xD8\x80/"},
      {"/a\xFF/", "/a\xFF"},
  };
  for (const auto& [input, output] : cases) {
    EXPECT_EQ(normalise(input), output) << input;
  }
}

}  // namespace
