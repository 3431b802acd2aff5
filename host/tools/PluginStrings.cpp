// Writes the plugins' texts from the bundle's "Host" tables, at build time: a C++ source with
// one row (language, key, text) for each localization that has each key named, the English
// table's first. The plugins run inside file managers and hold no bundle, so the texts they show
// (the menu item that opens the settings application) are built into the plugin library, read by
// the same strings reader as the bundle's.
//
//   trovik-plugin-strings RESOURCES_FOLDER OUTPUT KEY...
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "host/tools/HostTables.h"

namespace {

// The bytes as a C++ string literal: printable ASCII as it is, every other byte as a
// three-digit octal escape (which never runs into the next character, as a hex escape may).
std::string literal(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c >= 0x20 && c < 0x7f && c != '?') {  // '?' so that no trigraph forms
      out.push_back(static_cast<char>(c));
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", c);
      out += escape;
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: trovik-plugin-strings RESOURCES_FOLDER OUTPUT KEY...\n";
    return 2;
  }
  std::string error;
  auto tables = host_tables::readHostTables(argv[1], error);
  if (!tables) {
    std::cerr << "trovik-plugin-strings: " << error << "\n";
    return 1;
  }

  std::ostringstream out;
  out << "// Made by trovik-plugin-strings from resources/*.lproj/Host.strings: edit those.\n"
      << "#include \"host/plugins/common/HostStrings.h\"\n\n"
      << "namespace trovik_plugin {\n\n"
      << "const HostStringsRow kHostStrings[] = {\n";
  std::size_t rows = 0;
  for (int i = 3; i < argc; ++i) {
    std::string key = argv[i];
    if (!tables->front().second.count(key)) {
      std::cerr << "trovik-plugin-strings: en.lproj/Host.strings has no \"" << key << "\"\n";
      return 1;
    }
    for (const auto& [language, table] : *tables) {
      auto text = table.find(key);
      if (text == table.end()) continue;
      out << "    {" << literal(language) << ", " << literal(key) << ", " << literal(text->second)
          << "},\n";
      ++rows;
    }
  }
  out << "};\n\nconst std::size_t kHostStringsCount = " << rows << ";\n\n"
      << "}  // namespace trovik_plugin\n";

  std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
  file << out.str();
  if (!file.flush()) {
    std::cerr << "trovik-plugin-strings: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
