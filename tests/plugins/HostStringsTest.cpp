// The plugins' own texts: built from the bundle's Host tables (read here by the platform's strings
// reader, as the settings application reads them) and chosen by the user's languages as GLib
// gives them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "host/plugins/common/HostStrings.h"
#include "platform/foundation/StringsFile.h"

using trovik_plugin::hostString;
using trovik_plugin::withThreeDots;

namespace {

std::string hostTable(const std::string& language, const std::string& key) {
  std::ifstream in(
      std::string(TROVIK_SOURCE_DIR) + "/resources/" + language + ".lproj/Host.strings",
      std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::optional<StringsTable> table = parseStringsFile(bytes.str());
  if (!table || !table->count(key)) return "(no " + key + " in " + language + ")";
  return table->at(key);
}

// The locale environment for one case, put back afterwards.
class LocaleEnvironment {
 public:
  LocaleEnvironment(const char* language, const char* lcAll) {
    for (const char* name : kNames) {
      const char* value = getenv(name);
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
    if (language) setenv("LANGUAGE", language, 1);
    if (lcAll) setenv("LC_ALL", lcAll, 1);
  }
  ~LocaleEnvironment() {
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
      if (saved_[i]) {
        setenv(kNames[i], saved_[i]->c_str(), 1);
      } else {
        unsetenv(kNames[i]);
      }
    }
  }

 private:
  static constexpr const char* kNames[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  std::vector<std::optional<std::string>> saved_;
};

}  // namespace

TEST(HostStringsTest, TheMenuItemIsInTheUsersLanguageAndEnglishOtherwise) {
  struct Case {
    const char* language;  // LANGUAGE, a list
    const char* lcAll;
    const char* table;  // whose text it gives
  } cases[] = {
      {nullptr, "de", "de"},
      {nullptr, "fr_FR.UTF-8", "fr"},
      {nullptr, "es_MX.UTF-8@euro", "es"},
      {nullptr, "ja_JP.UTF-8", "ja"},
      {nullptr, "en_GB.UTF-8", "en"},
      {nullptr, "C", "en"},
      {nullptr, "POSIX", "en"},
      {nullptr, nullptr, "en"},
      {nullptr, "xx_YY.UTF-8", "en"},
      {nullptr, "frx", "en"},  // not French: a name is a whole language, not its first letters
      {nullptr, "pt_BR.UTF-8", "pt_BR"},  // the country's own table before the language's
      {nullptr, "pt_PT.UTF-8", "pt"},
      {nullptr, "zh_TW.UTF-8", "zh_TW"},
      {"xh_ZA:de", "fr_FR.UTF-8", "de"},  // LANGUAGE's list first, in its order
      {"xh:cy", "ja_JP.UTF-8", "en"},     // (GLib takes LANGUAGE over LC_ALL)
  };
  for (const Case& c : cases) {
    LocaleEnvironment environment(c.language, c.lcAll);
    SCOPED_TRACE(std::string(c.language ? c.language : "-") + " / " + (c.lcAll ? c.lcAll : "-"));
    EXPECT_EQ(hostString("menu.settings"), hostTable(c.table, "menu.settings"));
    EXPECT_EQ(hostString("desktop.comment"), hostTable(c.table, "desktop.comment"));
  }
}

TEST(HostStringsTest, EveryLanguageOfTheBundleHasItsOwnTextAndThunarsDots) {
  const char* expected[][2] = {
      {"en", "Trovik Settings..."},           {"de", "Trovik-Einstellungen ..."},
      {"es", "Ajustes de Trovik..."},         {"fr", "R\u00e9glages de Trovik..."},
      {"ja", "Trovik \u306e\u8a2d\u5b9a..."},
  };
  for (const auto& [language, dots] : expected) {
    const char* languages[] = {language, "C", nullptr};
    std::string text = hostString("menu.settings", languages);
    EXPECT_EQ(text, hostTable(language, "menu.settings")) << language;
    EXPECT_EQ(withThreeDots(text), dots) << language;
  }
  const char* none[] = {nullptr};
  EXPECT_EQ(hostString("menu.settings", none), hostTable("en", "menu.settings"));
  EXPECT_EQ(hostString("no.such.key", none), "no.such.key");
  EXPECT_EQ(withThreeDots("\u2026a\u2026\u2026"), "...a......");
}
