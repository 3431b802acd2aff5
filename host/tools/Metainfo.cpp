// Writes an AppStream metainfo file from its template, at build time, in every language of the
// bundle's "Host" tables. A template line that is one element holding "@Host:KEY@" becomes that
// element with the English text of KEY, followed by the same element with xml:lang="LANG" for each
// other localization that has the key; "@HostList:KEY@" does the same for a list whose items the
// text separates with ";" (the desktop entry's keywords), one element per item. A "%@" in a text
// becomes NAME, the file manager's name in an add-on's texts.
//
//   trovik-metainfo TEMPLATE RESOURCES_FOLDER OUTPUT [NAME]
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host/tools/HostTables.h"

namespace {

std::string xmlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// The text with each "%@" replaced by the name; false when the English text has a "%@" and this
// one has none (a translation that lost the file manager's name).
bool substituted(std::string text, const std::string& name, bool expected, std::string& out) {
  bool found = false;
  for (std::size_t at = text.find("%@"); at != std::string::npos; at = text.find("%@", at)) {
    text.replace(at, 2, name);
    at += name.size();
    found = true;
  }
  out = std::move(text);
  return found == expected;
}

std::vector<std::string> items(const std::string& list) {
  std::vector<std::string> out;
  std::stringstream in(list);
  for (std::string item; std::getline(in, item, ';');) {
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::cerr << "usage: trovik-metainfo TEMPLATE RESOURCES_FOLDER OUTPUT [NAME]\n";
    return 2;
  }
  const std::string name = argc == 5 ? argv[4] : "";
  std::string error;
  auto tables = host_tables::readHostTables(argv[2], error);
  if (!tables) {
    std::cerr << "trovik-metainfo: " << error << "\n";
    return 1;
  }

  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "trovik-metainfo: cannot read " << argv[1] << "\n";
    return 1;
  }
  static const std::regex marked(R"(^(\s*)<([a-z_]+)>@Host(List)?:([A-Za-z0-9_.]+)@</\2>\s*$)");
  std::ostringstream out;
  for (std::string line; std::getline(in, line);) {
    std::smatch match;
    if (!std::regex_match(line, match, marked)) {
      out << line << "\n";
      continue;
    }
    const std::string indent = match[1], tag = match[2], key = match[4];
    const bool list = match[3].matched;
    const StringsTable& english = tables->front().second;
    auto source = english.find(key);
    if (source == english.end()) {
      std::cerr << "trovik-metainfo: en.lproj/Host.strings has no \"" << key << "\"\n";
      return 1;
    }
    const bool named = source->second.find("%@") != std::string::npos;
    if (named && name.empty()) {
      std::cerr << "trovik-metainfo: \"" << key << "\" names the file manager: give its NAME\n";
      return 1;
    }
    for (const auto& [language, table] : *tables) {
      auto found = table.find(key);
      if (found == table.end()) continue;
      std::string text;
      if (!substituted(found->second, name, named, text)) {
        std::cerr << "trovik-metainfo: " << language << ".lproj/Host.strings: \"" << key
                  << "\" must name the file manager with %@, as English does\n";
        return 1;
      }
      const std::string open =
          language == "en" ? "<" + tag + ">" : "<" + tag + " xml:lang=\"" + language + "\">";
      for (const std::string& item : list ? items(text) : std::vector<std::string>{text}) {
        out << indent << open << xmlEscaped(item) << "</" << tag << ">\n";
      }
    }
  }
  std::ofstream file(argv[3], std::ios::binary | std::ios::trunc);
  file << out.str();
  if (!file.flush()) {
    std::cerr << "trovik-metainfo: cannot write " << argv[3] << "\n";
    return 1;
  }
  return 0;
}
