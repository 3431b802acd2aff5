/*
 * Checks the built bundle's translations from two sides. One side reads the .strings and
 * .stringsdict files directly and holds their keys, directives and plural categories against fixed
 * lists, the English table and ICU. The other calls T() under a chosen language and compares the
 * finished text. T() depends on process-wide state, so the tests that call it first set the main
 * bundle's path and keep a languageEnv object alive around the lookups; the variables go back when
 * that object's scope ends.
 */
#include <gtest/gtest.h>
#include <unicode/plurrule.h>

#include <regex>
#include <set>
#include <thread>

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSLocale.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/StringsFile.h"
#include "tests/support/TestSupport.h"
#include "text/Localized.h"

using namespace testing_support;

namespace {

// Compared for equality with the keys of each language's Localizable.strings, so a key added or
// removed here must change in all the tables too.
const std::set<std::string> kKeys = {
    "toolbar.tooltip",      "menu.copyPath",   "menu.copyPathAs",    "menu.paths",
    "menu.shell",           "menu.names",      "style.shell.suffix", "style.names.suffix",
    "hud.copied.one",       "hud.copied.many", "hud.andMore",        "hud.automation.title",
    "hud.automation.detail"};

// The directives of a text, as "int" or "string", ignoring %%.
std::vector<std::string> directives(const std::string& text) {
  std::vector<std::string> found;
  // `%%` is consumed as a pair first, so "%%d" holds no directive. "%lld" and "%1$d" give "int"
  // and "%@" gives "string"; anything else after a percent sign, as in "%s", falls to the last
  // alternative, which leaves group 2 unmatched and gives "unknown". A position such as `1$` is
  // accepted but not recorded: the result follows the order in the text.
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

// Kept in byte order, because the test compares it as a sequence with what localizations()
// returns.
const std::vector<std::string> kLanguages = {
    "ar", "da", "de", "el",    "en", "es", "fi", "fr", "he", "it", "ja",    "ko",   "nb",
    "nl", "pl", "pt", "pt_BR", "ro", "ru", "sv", "tr", "uk", "vi", "zh_CN", "zh_TW"};

// ICU's plural categories for a language, as the oracle the forms are checked against.
std::set<std::string> icuCategories(const std::string& language) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::PluralRules> rules(
      icu::PluralRules::forLocale(icu::Locale(language.c_str()), status));
  std::set<std::string> found;
  std::unique_ptr<icu::StringEnumeration> keywords(rules ? rules->getKeywords(status) : nullptr);
  // Without rules or keywords from ICU the loop ends at once and the set stays empty, which then
  // differs from the forms a language has.
  while (const char* keyword = keywords ? keywords->next(nullptr, status) : nullptr) {
    found.insert(keyword);
  }
  return found;
}

std::string icuCategory(const std::string& language, std::int64_t n) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::PluralRules> rules(
      icu::PluralRules::forLocale(icu::Locale(language.c_str()), status));
  std::string category;
  // For Russian, 21 gives "one", 22 gives "few" and 25 gives "many".
  rules->select(static_cast<double>(n)).toUTF8String(category);
  return category;
}

// The forms of "hud.copied.many" in a language's .stringsdict, by category.
std::map<std::string, std::string> copiedForms(const NSBundle& bundle,
                                               const std::string& language) {
  auto bytes = readFile(bundle.resourcePath() + "/" + language + ".lproj/Localizable.stringsdict");
  std::map<std::string, std::string> forms;
  // A language without the file yields no forms, which the callers' checks on categories report.
  if (!bytes) return forms;
  PlistValue root = NSPropertyListSerialization::propertyListWithData(NSData{*bytes}, 0, nullptr);
  const PlistValue& entry = root.dictionaryValue()->at("hud.copied.many");
  // The format is nothing but the `items` variable, so each form below is the whole title and can
  // be compared with T()'s result as it stands.
  EXPECT_EQ(*entry.dictionaryValue()->at("NSStringLocalizedFormatKey").stringValue(), "%#@items@");
  for (const auto& [key, value] : *entry.dictionaryValue()->at("items").dictionaryValue()) {
    // The variable's dictionary mixes settings, such as NSStringFormatValueTypeKey, with the
    // forms; the settings have "Key" in their names and the plural categories do not.
    if (key.find("Key") == std::string::npos) forms[key] = *value.stringValue();
  }
  return forms;
}

TEST(Localization, EveryLanguageHoldsExactlyTheKeysWithTheDirectivesTheyNeed) {
  auto bundle = NSBundle::bundleWithPath(builtBundlePath());
  ASSERT_TRUE(bundle);
  std::vector<std::string> languages = bundle->localizations();
  EXPECT_EQ(languages, kLanguages);
  for (const std::string& language : languages) {
    auto bytes = readFile(bundle->resourcePath() + "/" + language + ".lproj/Localizable.strings");
    ASSERT_TRUE(bytes) << language;
    auto table = parseStringsFile(*bytes);
    ASSERT_TRUE(table) << language;
    std::set<std::string> keys;
    for (const auto& [key, text] : *table) {
      keys.insert(key);
      // Stays empty for the other keys, so a stray directive in their texts fails, an "unknown"
      // one included.
      std::vector<std::string> expected;
      if (key == "hud.copied.many") expected = {"int"};
      if (key == "hud.andMore") expected = {"string"};
      EXPECT_EQ(directives(text), expected) << language << " " << key << " = " << text;
      EXPECT_FALSE(text.empty()) << language << " " << key;
    }
    EXPECT_EQ(keys, kKeys) << language;

    // The hosts' table: every English key (a text English lacks is never shown), each with a
    // text and the English text's directives.
    auto hostTable = [&](const std::string& lproj) {
      auto hostBytes = readFile(bundle->resourcePath() + "/" + lproj + ".lproj/Host.strings");
      return hostBytes ? parseStringsFile(*hostBytes) : std::nullopt;
    };
    auto host = hostTable(language), english = hostTable("en");
    // Both tables are dereferenced below, so the test has to stop here when either is missing or
    // does not parse.
    ASSERT_TRUE(host && english) << language;
    std::set<std::string> hostKeys, englishKeys;
    for (const auto& [key, text] : *english) englishKeys.insert(key);
    for (const auto& [key, text] : *host) {
      hostKeys.insert(key);
      EXPECT_FALSE(text.empty()) << language << " " << key;
      auto englishText = english->find(key);
      // A key that English lacks is tolerated and has no directives to match; the loop after this
      // one catches the opposite case, an English key missing here.
      if (englishText != english->end()) {
        EXPECT_EQ(directives(text), directives(englishText->second))
            << language << " " << key << " = " << text;
      }
    }
    for (const std::string& key : englishKeys) {
      EXPECT_TRUE(hostKeys.count(key)) << language << " lacks " << key;
    }

    // The count's forms: one for each category ICU's rules for the language have, and no other;
    // each with at most the one number.
    std::map<std::string, std::string> forms = copiedForms(*bundle, language);
    std::set<std::string> categories;
    for (const auto& [category, form] : forms) {
      categories.insert(category);
      std::vector<std::string> found = directives(form);
      // A form may leave the number out, as a language can express "one" or "two" in words alone.
      EXPECT_TRUE(found.empty() || found == std::vector<std::string>{"int"})
          << language << " " << category << " = " << form;
    }
    EXPECT_EQ(categories, icuCategories(language)) << language;
  }
}

// The count in the title takes the form of its number's category, by ICU's rules: Russian says
// "21 объект" but "5 объектов", Arabic has its own form for two, Japanese one form for all.
TEST(Localization, CountsTakeTheFormOfTheirPluralCategory) {
  NSBundle::setMainBundlePath(builtBundlePath());
  auto bundle = NSBundle::bundleWithPath(builtBundlePath());
  const std::pair<const char*, const char*> locales[] = {
      {"ru", "ru_RU.UTF-8"}, {"pl", "pl_PL.UTF-8"}, {"ar", "ar_EG.UTF-8"}, {"ja", "ja_JP.UTF-8"}};
  std::set<std::string> seen;
  for (const auto& [language, lang] : locales) {
    // Lives for one round: T(), and the locale that formats the expected number, must both see
    // this language, and the variables are restored before the next one.
    auto env = languageEnv(lang);
    std::map<std::string, std::string> forms = copiedForms(*bundle, language);
    // Chosen for Arabic, where they fall in turn into zero, one, two, few, many and other: 21 is
    // "many" because its last two digits lie in 11 to 99, and 101 is "other" because its last two
    // are 01.
    for (std::int64_t n : {0, 1, 2, 5, 21, 101}) {
      std::string category = icuCategory(language, n);
      // Checked before the lookup, since operator[] would add an empty form for a missing
      // category.
      ASSERT_TRUE(forms.count(category)) << language << " " << category;
      std::string expected = forms[category];
      // A form without the number is expected word for word.
      std::size_t at = expected.find("%lld");
      if (at != std::string::npos) {
        expected.replace(at, 4, NSLocale::currentLocale().formatInteger(n));
      }
      EXPECT_EQ(T("hud.copied.many", n), expected)
          << language << " " << n << " (" << category << ")";
      seen.insert(std::string(language) + " " + category);
    }
  }
  // The numbers reach every category of these languages.
  for (const char* category : {"zero", "one", "two", "few", "many", "other"}) {
    EXPECT_TRUE(seen.count(std::string("ar ") + category)) << category;
  }
  auto env = languageEnv("ru_RU.UTF-8");
  // Literal texts, so that these two results do not rest on ICU or on reading the table in the
  // test.
  EXPECT_EQ(T("hud.copied.many", 21), "Скопирован 21 объект");
  EXPECT_EQ(T("hud.copied.many", 5), "Скопировано 5 объектов");
}

// Requests look texts up on threads of their own: the first lookups of a fresh bundle, at once,
// each get the forms of their own number (TSan watches the tables' loading).
TEST(Localization, ThreadsLookingUpCountsAtOnceEachGetTheirOwnForm) {
  // Set before the threads start and restored after they are joined, so the environment does not
  // change while they read it.
  auto env = languageEnv("ru_RU.UTF-8");
  NSBundle::setMainBundlePath(builtBundlePath());
  // Sized up front: each thread writes only its own element and the vector never reallocates, so
  // no lock is needed.
  std::vector<std::string> got(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < got.size(); ++i) {
    // Element i holds the text for i + 20, so got[1] is for 21 ("one"), got[2] for 22 ("few") and
    // got[5] for 25 ("many"). The index is captured by value because the loop goes on changing it.
    threads.emplace_back([&got, i] { got[i] = T("hud.copied.many", static_cast<int>(i) + 20); });
  }
  // The results may be read only after this.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(got[1], "Скопирован 21 объект");
  EXPECT_EQ(got[2], "Скопировано 22 объекта");
  EXPECT_EQ(got[5], "Скопировано 25 объектов");
}

// The languages there were before the plural forms say exactly what they said: the .strings
// text of "hud.copied.many", formatted.
TEST(Localization, ThePluralFormsSayWhatTheTablesTextSays) {
  NSBundle::setMainBundlePath(builtBundlePath());
  auto bundle = NSBundle::bundleWithPath(builtBundlePath());
  for (const char* language : {"en", "de", "es", "fr", "ja"}) {
    auto env = languageEnv(std::string(language) + ".UTF-8");
    // value() throws when the file is missing, which fails the test.
    auto table = parseStringsFile(
        readFile(bundle->resourcePath() + "/" + language + ".lproj/Localizable.strings").value());
    ASSERT_TRUE(table);
    NSLocale locale = NSLocale::currentLocale();
    // None of these counts is in the category "one" in the five languages, so the table's single
    // text can stand for them all. Recent plural rules put 1000000 into "many" for Spanish and
    // French, a form of its own that must still say the same.
    for (std::int64_t n : {2, 3, 21, 1234, 1000000}) {
      const FormatArgument argument[] = {n};
      EXPECT_EQ(T("hud.copied.many", n),
                NSString::stringWithFormat(table->at("hud.copied.many"), argument, &locale))
          << language << " " << n;
    }
  }
}

TEST(Localization, PicksTheUsersLanguageAndFormatsInTheirLocale) {
  NSBundle::setMainBundlePath(builtBundlePath());
  {
    // Each block's variables are restored at its closing brace, before the next language is set.
    auto env = languageEnv("de_DE.UTF-8");
    EXPECT_EQ(T("menu.copyPath"), "Pfad kopieren");
    EXPECT_EQ(T("hud.copied.many", 1234), "1.234 kopiert");
    // The path comes out between U+2068 and U+2069, the Unicode isolates that keep its writing
    // direction from affecting the words around it.
    EXPECT_EQ(T("hud.andMore", std::string("/tmp/a b")), "\u2068/tmp/a b\u2069 und weitere");
  }
  {
    auto env = languageEnv("en_GB.UTF-8");
    // There is no en_GB localization in the bundle, so the text is that of "en".
    EXPECT_EQ(T("hud.copied.many", 1234), "Copied 1,234 Items");
    EXPECT_EQ(T("hud.copied.many", 3), "Copied 3 Items");
  }
  {
    auto env = languageEnv("cy_GB.UTF-8");  // no such localization: English
    EXPECT_EQ(T("menu.copyPath"), "Copy Path");
  }
  {
    auto env = languageEnv("pt_BR.UTF-8");  // the country's own localization before the language's
    EXPECT_EQ(T("menu.copyPath"), "Copiar caminho");
    EXPECT_EQ(T("menu.names"), "Somente nomes");
  }
}

TEST(Localization, AMissingTableOrKeyShowsTheKey) {
  TempDir dir;
  // The language folder exists but holds no tables, so the lookup fails for want of a table rather
  // than of a language.
  makeDirs(dir / "Empty.appex/Contents/Resources/en.lproj");
  NSBundle::setMainBundlePath(dir / "Empty.appex");
  auto env = languageEnv("en_US.UTF-8");
  EXPECT_EQ(T("menu.copyPath"), "menu.copyPath");
  EXPECT_EQ(T("hud.copied.many", 3), "hud.copied.many");  // the arguments are dropped
  // Back to the real bundle: now the table is there and only the key is missing. It also leaves
  // the main bundle on a folder that outlasts `dir`.
  NSBundle::setMainBundlePath(builtBundlePath());
  EXPECT_EQ(T("no.such.key"), "no.such.key");
}

}  // namespace
