/*
 * Checks how a bundle picks its localization, and how integers are formatted, from the locale
 * variables of the environment. The fixture writes a small bundle with three localizations, each
 * holding one string that names its own language, so the text a lookup returns tells which table
 * was chosen. Each lookup or formatting call runs while a scoped environment is in force, so the
 * variables must be set first.
 */
#include <gtest/gtest.h>

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSLocale.h"
#include "tests/support/TestSupport.h"

using namespace testing_support;

namespace {

class BundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* language : {"en", "de", "pt-BR"}) {
      makeDirs(dir_ / ("B.appex/Contents/Resources/" + std::string(language) + ".lproj"));
      writeFile(dir_ / ("B.appex/Contents/Resources/" + std::string(language) +
                        ".lproj/Localizable.strings"),
                "\"k\" = \"" + std::string(language) + "\";");
    }
  }
  std::shared_ptr<NSBundle> bundle() { return NSBundle::bundleWithPath(dir_ / "B.appex"); }
  TempDir dir_;
};

TEST_F(BundleTest, MatchesTheLocaleEnvironmentAgainstTheLocalizations) {
  struct Case {
    std::optional<std::string> lcAll, lcMessages, lang, language;
    const char* expected;
  };
  // The first variable set wins, in the order LC_ALL, LC_MESSAGES, LANG; encoding and modifier are
  // ignored and de_AT still finds de. LANGUAGE is a list tried in turn: fr:de skips fr, which the
  // bundle lacks, and takes de. With no match the result is en.
  const Case cases[] = {
      {std::nullopt, std::nullopt, "de_DE.UTF-8", std::nullopt, "de"},
      {std::nullopt, std::nullopt, "de_AT.UTF-8@euro", std::nullopt, "de"},
      {std::nullopt, "de_CH.UTF-8", "en_US.UTF-8", std::nullopt, "de"},
      {"en_US.UTF-8", "de_DE.UTF-8", "de_DE.UTF-8", std::nullopt, "en"},
      {std::nullopt, std::nullopt, "pt_BR.UTF-8", std::nullopt, "pt-BR"},
      {std::nullopt, std::nullopt, "en_US.UTF-8", "fr:de", "de"},
      {std::nullopt, std::nullopt, "C", "de", "en"},  // LANGUAGE needs a real locale
      {std::nullopt, std::nullopt, "ja_JP.UTF-8", std::nullopt, "en"},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, "en"},
  };
  for (const Case& c : cases) {
    ScopedEnv env{{"LC_ALL", c.lcAll},
                  {"LC_MESSAGES", c.lcMessages},
                  {"LANG", c.lang},
                  {"LANGUAGE", c.language},
                  {"LC_NUMERIC", std::nullopt}};
    EXPECT_EQ(bundle()->localizedStringForKey("k", std::nullopt, std::nullopt), c.expected)
        << c.lang.value_or("-") << " " << c.language.value_or("-");
  }
}

TEST_F(BundleTest, ADamagedTableIsAnEmptyTable) {
  // The value's closing quote is missing, so the table does not parse. The lookup then gives the
  // key or the caller's default and does not turn to the English table.
  writeFile(dir_ / "B.appex/Contents/Resources/de.lproj/Localizable.strings", "\"k\" = \"de");
  auto env = languageEnv("de_DE.UTF-8");
  EXPECT_EQ(bundle()->localizedStringForKey("k", std::nullopt, std::nullopt), "k");
  EXPECT_EQ(bundle()->localizedStringForKey("k", "fallback", std::nullopt), "fallback");
}

TEST(Locale, FormattingLocaleFollowsLcAllThenLcNumericThenLang) {
  {
    ScopedEnv env{{"LC_ALL", std::nullopt}, {"LC_NUMERIC", "de_DE.UTF-8"}, {"LANG", "en_US.UTF-8"}};
    EXPECT_EQ(NSLocale::currentLocale().formatInteger(1234), "1.234");
  }
  {
    ScopedEnv env{{"LC_ALL", "en_US.UTF-8"}, {"LC_NUMERIC", "de_DE.UTF-8"}};
    EXPECT_EQ(NSLocale::currentLocale().formatInteger(1234), "1,234");
  }
  {
    ScopedEnv env{{"LC_ALL", "C"}};
    EXPECT_EQ(NSLocale::currentLocale().formatInteger(1234), "1234");
  }
}

}  // namespace
