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

#include "platform/foundation/StringsFile.h"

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
  if (argc < 4) {
    std::cerr << "usage: trovik-plugin-strings RESOURCES_FOLDER OUTPUT KEY...\n";
    return 2;
  }
  std::filesystem::path resources = argv[1];
  std::vector<std::pair<std::string, StringsTable>> tables;
  for (const auto& entry : std::filesystem::directory_iterator(resources)) {
    std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".lproj") continue;
    StringsTable table;
    if (!readTable(entry.path() / "Host.strings", table)) {
      std::cerr << "trovik-plugin-strings: cannot read " << name << "/Host.strings\n";
      return 1;
    }
    tables.emplace_back(name.substr(0, name.size() - 6), std::move(table));
  }
  // English first: the text for a language that has none of its own.
  std::sort(tables.begin(), tables.end(), [](const auto& a, const auto& b) {
    return std::make_pair(a.first != "en", a.first) < std::make_pair(b.first != "en", b.first);
  });
  if (tables.empty() || tables.front().first != "en") {
    std::cerr << "trovik-plugin-strings: no en.lproj/Host.strings\n";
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
    if (!tables.front().second.count(key)) {
      std::cerr << "trovik-plugin-strings: en.lproj/Host.strings has no \"" << key << "\"\n";
      return 1;
    }
    for (const auto& [language, table] : tables) {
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
