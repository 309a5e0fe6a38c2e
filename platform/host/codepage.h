// TEMPORARY until the terminal branch lands.
#pragma once
#include <string>
inline std::string utf8ToCp437(const std::string& s) {
  std::string out;
  for (unsigned char c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}
inline std::string cp437ToUtf8(const std::string& s) { return s; }
