/*
 * Builds a small bundle with en, de and pt-BR localizations in a temporary directory and checks
 * which text a lookup gives under different locale variables. Further tests overwrite single files
 * of that bundle, to see what a damaged table or a plural entry changes. The variables have to be
 * set before the lookup, since they choose the localization. The last test needs no bundle: it
 * checks how the same kind of variables decide the grouping of digits.
 */
#include <gtest/gtest.h>

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSLocale.h"
#include "platform/foundation/NSString.h"
#include "tests/support/TestSupport.h"

using namespace testing_support;

namespace {

class BundleTest : public ::testing::Test {
 protected:
  // Each table maps the one key "k" to the name of its own language, so the text a lookup returns
  // tells which localization was chosen.
  void SetUp() override {
    for (const char* language : {"en", "de", "pt-BR"}) {
      makeDirs(dir_ / ("B.appex/Contents/Resources/" + std::string(language) + ".lproj"));
      writeFile(dir_ / ("B.appex/Contents/Resources/" + std::string(language) +
                        ".lproj/Localizable.strings"),
                "\"k\" = \"" + std::string(language) + "\";");
    }
  }
  // Asked for anew at each lookup: the tests rewrite files between lookups and expect the next one
  // to show the new content.
  std::shared_ptr<NSBundle> bundle() { return NSBundle::bundleWithPath(dir_ / "B.appex"); }
  TempDir dir_;
};

TEST_F(BundleTest, MatchesTheLocaleEnvironmentAgainstTheLocalizations) {
  struct Case {
    std::optional<std::string> lcAll, lcMessages, lang, language;
    const char* expected;
  };
  // With LANGUAGE "fr:de" the bundle has no fr, so the next entry, de, wins over the en of LANG. A
  // language without a localization, such as ja, ends at en.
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
    // Names every variable the cases depend on, so that a value from the environment the tests run
    // in cannot change a result.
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
  // The string is never closed, so the table does not parse. The lookup then gives the key or the
  // caller's fallback, not the "en" of another localization.
  writeFile(dir_ / "B.appex/Contents/Resources/de.lproj/Localizable.strings", "\"k\" = \"de");
  auto env = languageEnv("de_DE.UTF-8");
  EXPECT_EQ(bundle()->localizedStringForKey("k", std::nullopt, std::nullopt), "k");
  EXPECT_EQ(bundle()->localizedStringForKey("k", "fallback", std::nullopt), "fallback");
}

// A key of the .stringsdict beside a table is looked up there first, and its text carries the
// entry with the language whose rules pick the forms; any other key, an entry without a format
// and a damaged .stringsdict leave the .strings table's text.
TEST_F(BundleTest, APluralEntryIsTakenBeforeTheTableAndFormatsByItsLanguagesRules) {
  const std::string lproj = dir_ / "B.appex/Contents/Resources/pt-BR.lproj/";
  writeFile(lproj + "Localizable.strings",
            "\"n\" = \"table %lld\"; \"k\" = \"table k\"; \"noFormat\" = \"table f\";");
  // The brackets lie outside the variable, so they show that the text around it is kept.
  const std::string entry =
      "<key>NSStringLocalizedFormatKey</key><string>[%#@v@]</string>"
      "<key>v</key><dict><key>NSStringFormatSpecTypeKey</key><string>NSStringPluralRuleType</"
      "string>"
      "<key>NSStringFormatValueTypeKey</key><string>lld</string>"
      "<key>one</key><string>one %lld</string><key>other</key><string>other %lld</string></dict>";
  writeFile(lproj + "Localizable.stringsdict",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
            "<key>n</key><dict>" +
                entry +
                "</dict>"
                "<key>noFormat</key><dict><key>v</key><string>x</string></dict></dict></plist>");
  auto env = languageEnv("pt_BR.UTF-8");
  auto text = [&](const char* key) {
    return bundle()->localizedStringForKey(key, std::nullopt, std::nullopt);
  };
  LocalizedString n = text("n");
  EXPECT_EQ(n, "[%#@v@]");
  ASSERT_TRUE(n.pluralRules);
  EXPECT_EQ(n.pluralRules->language, "pt-BR");
  // Portuguese counts 0 as "one", as English does not.
  const FormatArgument zero[] = {std::int64_t{0}}, two[] = {std::int64_t{2}};
  // The format's variable v takes the argument 0, whose category is "one"; that form, "one %lld",
  // becomes "one 0" and lands between the brackets.
  EXPECT_EQ(NSString::localizedStringWithFormat(n, zero), "[one 0]");
  EXPECT_EQ(NSString::localizedStringWithFormat(n, two), "[other 2]");
  EXPECT_EQ(text("k"), "table k");
  EXPECT_FALSE(text("k").pluralRules);
  EXPECT_EQ(text("noFormat"), "table f");

  // The plist breaks off, so "n" falls back to the .strings text and carries no rules.
  writeFile(lproj + "Localizable.stringsdict", "<plist><dict><key>n</key>");
  EXPECT_EQ(text("n"), "table %lld");
  EXPECT_FALSE(text("n").pluralRules);
}

TEST(Locale, FormattingLocaleFollowsLcAllThenLcNumericThenLang) {
  {
    // LC_ALL has to be absent here, since it would win over LC_NUMERIC.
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
