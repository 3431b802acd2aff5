// The bundle's "Host" tables (resources/LANG.lproj/Host.strings), read at build time by the tools
// that write the hosts' own texts into what they build: the settings application's desktop entry
// and the plugins' table.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/StringsFile.h"

namespace host_tables {

// One localization's table, named by its language ("de" for de.lproj).
using LocalizedTable = std::pair<std::string, StringsTable>;

// Every localization's table in the resources folder, English first, then by language; nothing
// when one cannot be read or English has none, with why in `error`.
std::optional<std::vector<LocalizedTable>> readHostTables(const std::filesystem::path& resources,
                                                          std::string& error);

}  // namespace host_tables
