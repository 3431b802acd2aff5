/*
 * Collects the Host.strings table of each .lproj folder directly under the resources folder, then
 * sorts them with English in front. The result is all or nothing: one unreadable table, or a
 * missing English one, yields no tables and a message in `error`.
 */
#include "host/tools/HostTables.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace host_tables {

namespace {

std::optional<StringsTable> readTable(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream bytes;
  bytes << in.rdbuf();
  return parseStringsFile(bytes.str());
}

}  // namespace

std::optional<std::vector<LocalizedTable>> readHostTables(const std::filesystem::path& resources,
                                                          std::string& error) {
  std::vector<LocalizedTable> tables;
  std::error_code listed;
  // If the folder cannot be opened, the iterator starts at its end: the loop is skipped and
  // `listed` is checked after it.
  for (const auto& entry : std::filesystem::directory_iterator(resources, listed)) {
    std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".lproj") continue;
    std::optional<StringsTable> table = readTable(entry.path() / "Host.strings");
    if (!table) {
      error = "cannot read " + name + "/Host.strings";
      return std::nullopt;
    }
    // Drops the six characters of ".lproj", so "de.lproj" becomes "de".
    tables.emplace_back(name.substr(0, name.size() - 6), std::move(*table));
  }
  if (listed) {
    error = "cannot list " + resources.string() + ": " + listed.message();
    return std::nullopt;
  }
  // English first: the text for a language that has none of its own.
  std::sort(tables.begin(), tables.end(), [](const auto& a, const auto& b) {
    // False sorts before true, so "en" leads, and "de" comes before "fr".
    return std::make_pair(a.first != "en", a.first) < std::make_pair(b.first != "en", b.first);
  });
  if (tables.empty() || tables.front().first != "en") {
    error = "no en.lproj/Host.strings";
    return std::nullopt;
  }
  return tables;
}

}  // namespace host_tables
