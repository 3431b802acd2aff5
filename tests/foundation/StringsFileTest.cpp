/*
 * Checks the parser of .strings files on raw bytes: its syntax and escapes, the encodings it
 * detects, and the damage it refuses. A result without a table means the file is damaged, which
 * differs from a table with no entries.
 */
#include <gtest/gtest.h>

#include "platform/foundation/StringsFile.h"

namespace {

// Writes the byte order mark and then each 16-bit unit as two bytes. For U+65E5 that is 65 E5 in
// big-endian order and E5 65 in little-endian.
std::string utf16(const std::u16string& text, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t c : text) {
    char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
    out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return out;
}

TEST(StringsFile, ReadsEntriesCommentsAndEscapes) {
  // A key without a value stands for itself, and a repeated key keeps its last value. The two \U
  // escapes of "pair" are surrogates that must be joined: D83D and DE00 make U+1F600, four bytes
  // in UTF-8.
  auto table = parseStringsFile(
      "/* block\n comment */\n"
      "// line comment\n"
      "\"plain\" = \"Text\";\n"
      "\"escapes\"=\"q\\\" b\\\\ n\\n t\\t \\U00e9 \\U2019\";"
      "  \"same\";\n"
      "\"pair\" = \"\\Ud83d\\Ude00\";\n"
      "\"plain\" = \"Later wins\";");
  ASSERT_TRUE(table);
  EXPECT_EQ(table->at("plain"), "Later wins");
  EXPECT_EQ(table->at("escapes"), "q\" b\\ n\n t\t \xC3\xA9 \xE2\x80\x99");
  EXPECT_EQ(table->at("same"), "same");
  EXPECT_EQ(table->at("pair"), "\xF0\x9F\x98\x80");
}

TEST(StringsFile, ReadsUtf8WithBomAndUtf16InBothByteOrders) {
  std::u16string text = u"\"k\" = \"Gr\u00FC\u00DFe \u65E5\";";
  for (const std::string& bytes : {std::string("\xEF\xBB\xBF\"k\" = \"Gr\xC3\xBC\xC3\x9F"
                                               "e \xE6\x97\xA5\";"),
                                   utf16(text, false), utf16(text, true)}) {
    auto table = parseStringsFile(bytes);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->at("k"),
              "Gr\xC3\xBC\xC3\x9F"
              "e \xE6\x97\xA5");
  }
}

TEST(StringsFile, DamagedFilesGiveNoTable) {
  // One fault anywhere rejects the whole file. The last two inputs contain zero bytes, so their
  // lengths, 4 and 18, are given explicitly; without them the strings would end at the first zero.
  const std::string damaged[] = {
      "\"unterminated = \"x\";",
      "\"k\" = \"v\"",  // no semicolon
      "\"k\" \"v\";",   // no equals sign
      "k = \"v\";",     // unquoted key
      "/* never closed",
      "\"k\" = \"bad \\Uzz12\";",
      "\"k\" = \"\xC3\";",                 // invalid UTF-8
      std::string("\xFF\xFE\x00\xD8", 4),  // lone surrogate in UTF-16
      std::string("\"k\" = \"v\";\0garbage", 18),
  };
  for (const std::string& bytes : damaged) {
    EXPECT_FALSE(parseStringsFile(bytes)) << bytes;
  }
  auto empty = parseStringsFile("  /* nothing */ ");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

}  // namespace
