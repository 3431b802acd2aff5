// The platform's ".strings" table format: "key" = "value"; entries with C comments, the escapes
// \" \\ \n \t \r and \U followed by four hex digits, in UTF-8 or in UTF-16 with a byte-order mark.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

using StringsTable = std::unordered_map<std::string, std::string>;

// The table in the bytes of a .strings file, or nothing when the bytes are not a valid table
// (bad encoding, an unterminated string or comment, a missing '=' or ';').
std::optional<StringsTable> parseStringsFile(std::string_view bytes);
