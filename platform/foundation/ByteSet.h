// A set of byte values made at compile time from the characters of a literal, for scanners that
// test each byte of a string against a class of characters with one table load: the characters
// that a file URL's path leaves unescaped, those that a shell word needs no quotes for.
#pragma once

#include <array>
#include <string_view>

class ByteSet {
 public:
  // The set of the bytes of `members`. Only ASCII members make sense: a byte of a multi-byte
  // sequence is never a character of its own.
  constexpr explicit ByteSet(std::string_view members) {
    for (char c : members) table_[static_cast<unsigned char>(c)] = true;
  }

  constexpr bool contains(unsigned char byte) const { return table_[byte]; }
  constexpr bool contains(char c) const { return table_[static_cast<unsigned char>(c)]; }

 private:
  std::array<bool, 256> table_{};
};
