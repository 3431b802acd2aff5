#include <gtest/gtest.h>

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

TEST(CopyStyleFormat, ShowsOneReplacementCharacterForEachMaximalIllFormedSubpart) {
  const std::string fffd = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {"/tmp/Caf\xC3\xA9", "/tmp/Caf\xC3\xA9"},       // valid: unchanged
      {"/a\xFF\xFE", "/a" + fffd + fffd},             // two bytes that never start a sequence
      {"/a\xE2\x82", "/a" + fffd},                    // a truncated sequence is one subpart
      {"/a\xE2\x82x", "/a" + fffd + "x"},             // ... even before more text
      {"/a\xED\xA0\x80", "/a" + fffd + fffd + fffd},  // a surrogate: three bytes, three
      {"/a\xF0\x9F\x98", "/a" + fffd},                // three of four bytes: one
      {"/a\xC0\xAF", "/a" + fffd + fffd},             // an overlong form: each byte
  };
  for (const auto& [path, shown] : cases) {
    EXPECT_EQ(CopyStyle(CopyStyle::paths).format(PathList{path}), shown) << path;
  }
  EXPECT_EQ(CopyStyle(CopyStyle::names).format(PathList{"/d\xFF/n\xFFx", "/ok"}),
            "n" + fffd + "x\nok");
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
      // Bytes that are not UTF-8 leave the quotes, as octal escapes of printf.
      {"/tmp/bad\xFF", "'/tmp/bad'\"$(printf '\\377')\""},
      {"\xC3\xFE/x'y", "\"$(printf '\\303\\376')\"'/x'\\''y'"},
      {"a\x80"
       "b",
       "'a'\"$(printf '\\200')\"'b'"},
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
