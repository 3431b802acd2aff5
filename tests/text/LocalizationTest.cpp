/*
 * Checks the translations in the built bundle and how T looks them up. The first test reads each
 * language's table directly and compares its keys and format directives with what the code
 * expects; the others go through T, with the main bundle and the locale variables set first, since
 * the result depends on both.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/StringsFile.h"
#include "tests/support/TestSupport.h"
#include "text/Localized.h"

using namespace testing_support;

namespace {

const std::set<std::string> kKeys = {
    "toolbar.tooltip",      "menu.copyPath",   "menu.copyPathAs",    "menu.paths",
    "menu.shell",           "menu.names",      "style.shell.suffix", "style.names.suffix",
    "hud.copied.one",       "hud.copied.many", "hud.andMore",        "hud.automation.title",
    "hud.automation.detail"};

// The directives of a text, as "int" or "string", ignoring %%.
std::vector<std::string> directives(const std::string& text) {
  std::vector<std::string> found;
  // The %% alternative comes first, so "%%d" is a percent sign and a letter, not an integer. "%2$@
  // %ld" gives string, int. The last alternative catches other directives, such as "%s" or "%5d",
  // which leave group 2 unmatched and are reported as unknown.
  static const std::regex directive(R"(%(?:%|(?:\d+\$)?(l{0,2})([@diu])|.))");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), directive);
       it != std::sregex_iterator(); ++it) {
    std::string all = (*it)[0];
    if (all == "%%") continue;
    if (!(*it)[2].matched) {
      found.push_back("unknown");
    } else {
      found.push_back((*it)[2] == "@" ? "string" : "int");
    }
  }
  return found;
}

TEST(Localization, EveryLanguageHoldsExactlyTheKeysWithTheDirectivesTheyNeed) {
  auto bundle = NSBundle::bundleWithPath(builtBundlePath());
  ASSERT_TRUE(bundle);
  std::vector<std::string> languages = bundle->localizations();
  EXPECT_EQ(languages, (std::vector<std::string>{"de", "en", "es", "fr", "ja"}));
  for (const std::string& language : languages) {
    auto bytes = readFile(bundle->resourcePath() + "/" + language + ".lproj/Localizable.strings");
    ASSERT_TRUE(bytes) << language;
    auto table = parseStringsFile(*bytes);
    ASSERT_TRUE(table) << language;
    std::set<std::string> keys;
    for (const auto& [key, text] : *table) {
      keys.insert(key);
      // Stays empty for keys that take no argument, so even an unknown directive in them fails.
      std::vector<std::string> expected;
      if (key == "hud.copied.many") expected = {"int"};
      if (key == "hud.andMore") expected = {"string"};
      EXPECT_EQ(directives(text), expected) << language << " " << key << " = " << text;
      EXPECT_FALSE(text.empty()) << language << " " << key;
    }
    EXPECT_EQ(keys, kKeys) << language;
  }
}

TEST(Localization, PicksTheUsersLanguageAndFormatsInTheirLocale) {
  NSBundle::setMainBundlePath(builtBundlePath());
  {
    // Each block's variables are restored at its end, before the next language is set.
    auto env = languageEnv("de_DE.UTF-8");
    EXPECT_EQ(T("menu.copyPath"), "Pfad kopieren");
    EXPECT_EQ(T("hud.copied.many", 1234), "1.234 kopiert");
    // The argument is expected between U+2068 and U+2069, which isolate its writing direction from
    // the sentence around it.
    EXPECT_EQ(T("hud.andMore", std::string("/tmp/a b")), "\u2068/tmp/a b\u2069 und weitere");
  }
  {
    auto env = languageEnv("en_GB.UTF-8");
    EXPECT_EQ(T("hud.copied.many", 1234), "Copied 1,234 Items");
    EXPECT_EQ(T("hud.copied.many", 3), "Copied 3 Items");
  }
  {
    auto env = languageEnv("pt_BR.UTF-8");  // no such localization: English
    EXPECT_EQ(T("menu.copyPath"), "Copy Path");
  }
}

TEST(Localization, AMissingTableOrKeyShowsTheKey) {
  TempDir dir;
  // The language folder exists but holds no table, so the lookup fails at the table, not at the
  // language.
  makeDirs(dir / "Empty.appex/Contents/Resources/en.lproj");
  NSBundle::setMainBundlePath(dir / "Empty.appex");
  auto env = languageEnv("en_US.UTF-8");
  EXPECT_EQ(T("menu.copyPath"), "menu.copyPath");
  EXPECT_EQ(T("hud.copied.many", 3), "hud.copied.many");  // the arguments are dropped
  // Now the table is there and only the key is absent; this also moves the main bundle off the
  // folder about to be removed.
  NSBundle::setMainBundlePath(builtBundlePath());
  EXPECT_EQ(T("no.such.key"), "no.such.key");
}

}  // namespace
