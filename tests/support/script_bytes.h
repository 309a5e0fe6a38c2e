// The bytes of a script file as one vector, for comparing whole files.
#pragma once
#include <cstdint>
#include <vector>

#include "script/script_file.h"

inline std::vector<uint8_t> encodeScript(const ScriptTable& table, uint8_t fadeIn, uint8_t fadeOut) {
  std::vector<uint8_t> bytes;
  encodeScript(table, fadeIn, fadeOut,
               {[](const uint8_t* b, size_t n, void* context) {
                  static_cast<std::vector<uint8_t>*>(context)->insert(
                      static_cast<std::vector<uint8_t>*>(context)->end(), b, b + n);
                  return true;
                },
                &bytes});
  return bytes;
}
