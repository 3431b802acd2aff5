// The two string operations every collected path goes through.
#pragma once

#include <string>
#include <string_view>

// The path made safe to paste into a POSIX shell: unchanged when every code point is one of
// letters, digits and "/._-+=:,@%"; "''" when empty; otherwise the whole path in single quotes,
// with each single quote inside written as '\''. Bytes that are not valid UTF-8 are outside the
// safe set, and every byte passes through unchanged.
std::string shellQuote(std::string_view path);

// Appends shellQuote(path) to `out`, for building long texts without a string per path.
void appendShellQuoted(std::string& out, std::string_view path);

// The path without one trailing "/" when it has at least two user-perceived characters (extended
// grapheme clusters) and the last of them is "/"; otherwise the path unchanged. "/" stays "/".
// The result is a prefix of the path given, so nothing is copied.
std::string_view normalise(std::string_view path);
