#include <gtest/gtest.h>

#include "platform/foundation/NSLocale.h"
#include "platform/foundation/NSString.h"

namespace {

struct Case {
  const char* format;
  std::vector<FormatArgument> arguments;
  const char* text;
};

TEST(StringFormat, FillsTheDirectivesItKnowsAndLeavesEverythingElseAsItStands) {
  using A = std::vector<FormatArgument>;
  // Positions count from 1, so %2$@ takes the second argument, while %0$@ and %3$@ match nothing
  // when there is one argument. %u reads the full 64 bits as unsigned, so -1 becomes 2^64 - 1. A
  // directive that runs out of arguments stays as text without undoing those filled before it: "%d
  // %d" with 1 gives "1 %d".
  const Case cases[] = {
      {"Copied %lld Items", A{std::int64_t{3}}, "Copied 3 Items"},
      {"%d/%i/%u/%ld", A{std::int64_t{1}, std::int64_t{-2}, std::int64_t{3}, std::int64_t{4}},
       "1/-2/3/4"},
      {"%@ and more", A{std::string("/tmp/a")}, "/tmp/a and more"},
      {"%2$@ before %1$lld", A{std::int64_t{7}, std::string("x")}, "x before 7"},
      {"100%% sure", A{}, "100% sure"},
      {"%u", A{std::int64_t{-1}}, "18446744073709551615"},
      // Wrong types, missing arguments and unknown directives stay in the text.
      {"%@", A{std::int64_t{3}}, "%@"},
      {"%lld", A{std::string("x")}, "%lld"},
      {"%d %d", A{std::int64_t{1}}, "1 %d"},
      {"%n%s%x%5d%-d%.2f%lll", A{std::int64_t{1}, std::string("s")}, "%n%s%x%5d%-d%.2f%lll"},
      {"%99999999999999999999$@ %0$@ %3$@", A{std::string("a")},
       "%99999999999999999999$@ %0$@ %3$@"},
      {"trailing %", A{}, "trailing %"},
      {"%l@", A{std::string("a")}, "%l@"},
      {"", A{std::int64_t{1}}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NSString::stringWithFormat(c.format, c.arguments), c.text) << c.format;
  }
}

// A .stringsdict entry's variables: the category comes from the rules' language, the form is a
// format of its own that starts at the variable's argument, and anything the entry cannot serve
// stays in the text as it stands.
TEST(StringFormat, APluralVariableTakesTheFormOfItsNumbersCategory) {
  using A = std::vector<FormatArgument>;
  PluralFormatRules rules;
  rules.language = "ru";
  rules.variables["files"] = {"lld",
                              {{"one", "%lld file"},
                               {"few", "%lld files(few)"},
                               {"many", "%lld files(many)"},
                               {"other", "%lld files"}}};
  rules.variables["dirs"] = {"d", {{"one", "a folder"}, {"other", "%d folders in %@"}}};
  rules.variables["noOther"] = {"d", {{"one", "just one"}}};
  rules.variables["named"] = {"@", {{"other", "%@"}}};
  rules.variables["loop"] = {"d", {{"other", "<%#@loop@>"}}};
  const Case cases[] = {
      {"%#@files@", A{std::int64_t{21}}, "21 file"},
      {"%#@files@", A{std::int64_t{22}}, "22 files(few)"},
      {"%#@files@", A{std::int64_t{25}}, "25 files(many)"},
      {"Copied %#@files@.", A{std::int64_t{101}}, "Copied 101 file."},
      // Each variable takes the next argument; a form's own directives start at its variable's.
      {"%#@files@ and %#@dirs@", A{std::int64_t{2}, std::int64_t{1}}, "2 files(few) and a folder"},
      {"%#@dirs@", A{std::int64_t{5}, std::string("/tmp")}, "5 folders in /tmp"},
      {"%2$#@files@ / %1$#@dirs@", A{std::int64_t{1}, std::int64_t{3}}, "3 files(few) / a folder"},
      // No form for the category, and no "other": the directive stays.
      {"%#@noOther@", A{std::int64_t{5}}, "%#@noOther@"},
      {"%#@noOther@", A{std::int64_t{1}}, "just one"},
      // An unknown variable, a variable of a value type that is no integer, a string argument, a
      // missing argument, an unclosed name.
      {"%#@nothing@", A{std::int64_t{1}}, "%#@nothing@"},
      {"%#@named@", A{std::string("x")}, "%#@named@"},
      {"%#@files@", A{std::string("x")}, "%#@files@"},
      {"%#@files@ %#@files@", A{std::int64_t{1}}, "1 file %#@files@"},
      {"%#@files", A{std::int64_t{1}}, "%#@files"},
      // A form that names its own variable ends, a few levels down.
      {"%#@loop@", A{std::int64_t{1}}, "<<<<%#@loop@>>>>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NSString::stringWithFormat(c.format, c.arguments, nullptr, &rules), c.text)
        << c.format;
  }
  // Without rules the directive is no directive at all.
  const A one{std::int64_t{1}};
  EXPECT_EQ(NSString::stringWithFormat("%#@files@", one), "%#@files@");
}

TEST(StringFormat, GroupsIntegersInTheLocale) {
  std::vector<FormatArgument> args{std::int64_t{1234567}};
  NSLocale german("de_DE"), english("en_US"), french("fr_FR");
  EXPECT_EQ(NSString::stringWithFormat("%lld", args, &german), "1.234.567");
  EXPECT_EQ(NSString::stringWithFormat("%lld", args, &english), "1,234,567");
  // French groups with a narrow no-break space.
  EXPECT_EQ(NSString::stringWithFormat("%lld", args, &french),
            "1\xE2\x80\xAF"
            "234\xE2\x80\xAF"
            "567");
  // Without a locale there is no grouping at all, not even that of the environment.
  EXPECT_EQ(NSString::stringWithFormat("%lld", args, nullptr), "1234567");
}

TEST(LastPathComponent, FollowsThePlatformForOrdinaryPaths) {
  // Trailing slashes do not count as an empty last component, so "a/b//" gives "b". A path of
  // nothing but slashes gives a single slash, and an empty path stays empty.
  const std::pair<const char*, const char*> cases[] = {
      {"/tmp/a.txt", "a.txt"},
      {"/a/b/", "b"},
      {"/", "/"},
      {"name", "name"},
      {"", ""},
      {"//", "/"},
      {"a/b//", "b"},
      {"/Volumes/Data/Folder", "Folder"},
  };
  for (const auto& [path, last] : cases) {
    EXPECT_EQ(NSString::lastPathComponent(path), last) << path;
  }
}

}  // namespace
