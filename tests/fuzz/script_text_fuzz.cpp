// Any bytes as a .c&d go to text and come back the same bytes; any bytes as a text script
// either give a .c&d whose text gives it again, or a fault with its line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "script/script_text.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = scriptToText(data, size);
  require(isScriptText(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  std::vector<uint8_t> back;
  ScriptTextError error{};
  require(scriptFromText(text, back, error));
  require(back == std::vector<uint8_t>(data, data + size));

  std::vector<uint8_t> made;
  if (scriptFromText(std::string(reinterpret_cast<const char*>(data), size), made, error)) {
    const std::string again = scriptToText(made.data(), made.size());
    require(scriptFromText(again, back, error) && back == made);
  } else {
    require(error.line >= 1 && !error.message.empty());
  }
  return 0;
}
