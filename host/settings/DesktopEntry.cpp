// Writes the settings application's desktop entry from its template, at build time: each line
// "Key=@Host:KEY@" becomes "Key=" with the text of KEY in the bundle's English "Host" table, then
// one "Key[LANG]=" line for each other localization that has the key, so that the entry speaks every
// language the application does.
//
//   trovik-desktop-entry TEMPLATE RESOURCES_FOLDER OUTPUT
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "host/tools/HostTables.h"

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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: trovik-desktop-entry TEMPLATE RESOURCES_FOLDER OUTPUT\n";
    return 2;
  }
  std::string error;
  auto tables = host_tables::readHostTables(argv[2], error);
  if (!tables) {
    std::cerr << "trovik-desktop-entry: " << error << "\n";
    return 1;
  }
  const StringsTable& english = tables->front().second;
  const std::vector<host_tables::LocalizedTable> others(tables->begin() + 1, tables->end());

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
