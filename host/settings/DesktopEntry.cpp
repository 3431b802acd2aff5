// Writes the settings application's desktop entry from its template, at build time: each line
// "Key=@Host:KEY@" becomes "Key=" with the text of KEY in the bundle's English "Host" table, then
// one "Key[LANG]=" line for each other localization that has the key, so that the entry speaks the
// same five languages as the application.
//
//   trovik-desktop-entry TEMPLATE RESOURCES_FOLDER OUTPUT
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/foundation/StringsFile.h"

namespace {

// A value as the desktop entry format writes it: backslash, line feed, tab and carriage return
// escaped.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

bool readTable(const std::filesystem::path& file, StringsTable& table) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::optional<StringsTable> parsed = parseStringsFile(bytes.str());
  if (!parsed) return false;
  table = std::move(*parsed);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: trovik-desktop-entry TEMPLATE RESOURCES_FOLDER OUTPUT\n";
    return 2;
  }
  std::filesystem::path resources = argv[2];
  StringsTable english;
  if (!readTable(resources / "en.lproj/Host.strings", english)) {
    std::cerr << "trovik-desktop-entry: cannot read en.lproj/Host.strings\n";
    return 1;
  }
  std::vector<std::pair<std::string, StringsTable>> others;
  for (const auto& entry : std::filesystem::directory_iterator(resources)) {
    std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".lproj" || name == "en.lproj") continue;
    StringsTable table;
    if (!readTable(entry.path() / "Host.strings", table)) {
      std::cerr << "trovik-desktop-entry: cannot read " << name << "/Host.strings\n";
      return 1;
    }
    others.emplace_back(name.substr(0, name.size() - 6), std::move(table));
  }
  std::sort(others.begin(), others.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });

  std::ifstream in(argv[1]);
  std::ostringstream out;
  for (std::string line; std::getline(in, line);) {
    std::size_t marker = line.find("=@Host:");
    if (marker == std::string::npos || line.back() != '@') {
      out << line << "\n";
      continue;
    }
    std::string key = line.substr(0, marker);
    std::string tableKey = line.substr(marker + 7, line.size() - marker - 8);
    auto text = english.find(tableKey);
    if (text == english.end()) {
      std::cerr << "trovik-desktop-entry: en.lproj/Host.strings has no \"" << tableKey << "\"\n";
      return 1;
    }
    out << key << "=" << escaped(text->second) << "\n";
    for (const auto& [language, table] : others) {
      auto localized = table.find(tableKey);
      if (localized != table.end()) {
        out << key << "[" << language << "]=" << escaped(localized->second) << "\n";
      }
    }
  }
  std::ofstream file(argv[3], std::ios::binary | std::ios::trunc);
  file << out.str();
  if (!file.flush()) {
    std::cerr << "trovik-desktop-entry: cannot write " << argv[3] << "\n";
    return 1;
  }
  return 0;
}
