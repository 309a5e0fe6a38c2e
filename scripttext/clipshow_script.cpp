// clipshow-script to-text | from-text: a script in the .c&d form the editors save, or in
// a text form a person writes and a diff shows, turned into the other byte for byte.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "files/files.h"
#include "script/script_file.h"
#include "script/script_text.h"
#include "script/whole_file.h"

namespace {

const char Usage[] =
    "usage: clipshow-script to-text SCRIPT.c&d [TEXT]\n"
    "       clipshow-script from-text TEXT SCRIPT.c&d\n";

int fail(const std::string& text) {
  std::fprintf(stderr, "clipshow-script: %s\n", printableText(text).c_str());
  return 1;
}

bool readInput(const char* path, size_t limit, std::vector<uint8_t>& bytes) {
  if (std::strcmp(path, "-") == 0) {
    bytes.clear();
    uint8_t buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, stdin)) {
      bytes.insert(bytes.end(), buffer, buffer + n);
      if (bytes.size() > limit) return false;
    }
    return !std::ferror(stdin);
  }
  bytes.resize(limit);
  size_t size = 0;
  if (!readWholeFile(path, limit, bytes.data(), size)) return false;
  bytes.resize(size);
  return true;
}

// To standard output for "-", else in place of `path` once complete.
bool writeOutput(const char* path, const void* bytes, size_t size) {
  if (std::strcmp(path, "-") == 0) return std::fwrite(bytes, 1, size, stdout) == size && std::fflush(stdout) == 0;
  return writeFileReplacing(path, bytes, size);
}

int toText(const char* input, const char* output) {
  std::vector<uint8_t> bytes;
  if (!readInput(input, ScriptFileSizeLimit, bytes))
    return fail(std::string("cannot read the script ") + input + " (or it is larger than any script)");
  if (isScriptText(bytes.data(), bytes.size()))
    return fail(std::string(input) + " is a text script already: from-text makes its .c&d");
  const std::string text = scriptToText(bytes.data(), bytes.size());
  if (!writeOutput(output, text.data(), text.size())) return fail(std::string("cannot write ") + output);
  return 0;
}

int fromText(const char* input, const char* output) {
  std::vector<uint8_t> bytes;
  if (!readInput(input, ScriptTextSizeLimit, bytes)) return fail(std::string("cannot read the text script ") + input);
  if (!bytes.empty() && !isScriptText(bytes.data(), bytes.size()))
    return fail(std::string(input) + " is not a text script (a .c&d? to-text shows one as text)");
  std::vector<uint8_t> script;
  ScriptTextError error;
  if (!scriptFromText(std::string(bytes.begin(), bytes.end()), script, error))
    return fail(std::string(std::strcmp(input, "-") ? input : "standard input") + ":" +
                std::to_string(error.line) + ": " + error.message);
  if (!writeOutput(output, script.data(), script.size())) return fail(std::string("cannot write ") + output);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  removeReplacementsOnSignals();  // an interrupted write leaves no part of a file
  if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    std::printf(
        "%s"
        "to-text writes the script SCRIPT.c&d, as the clipshow editors save it, as text: to TEXT, or\n"
        "to standard output when TEXT is left out or is -. from-text makes the .c&d of a text script\n"
        "(TEXT - is standard input, SCRIPT.c&d - standard output). The one is the other byte for byte.\n"
        "The text holds one row a line: sound NAME, animation NAME COUNT, stop, wait, end, empty;\n"
        "fade-in and fade-out NADA, IN or OUT; whole-sounds (every sound plays to its end); names\n"
        "UTF-8 or CP437; lines beginning with # are comments. clipshow-build builds from either\n"
        "form. See clipshow-script(1).\n"
        "  --version  print the version and exit\n"
        "Exit status 0 when the output was written, 1 on any failure (a faulty line is named), 2 for\n"
        "bad usage.\n",
        Usage);
    return 0;
  }
  if (argc == 2 && !std::strcmp(argv[1], "--version")) {
    std::printf("clipshow-script %s\n", CLIPSHOW_VERSION);
    return 0;
  }
  if (argc >= 3 && argc <= 4 && !std::strcmp(argv[1], "to-text")) {
    const char* output = argc == 4 ? argv[3] : "-";
    if (std::strcmp(output, "-") && sameFile(argv[2], output))
      return fail(std::string(output) + " is the script itself; nothing was written");
    return toText(argv[2], output);
  }
  if (argc == 4 && !std::strcmp(argv[1], "from-text")) {
    if (std::strcmp(argv[3], "-") && sameFile(argv[2], argv[3]))
      return fail(std::string(argv[3]) + " is the text itself; nothing was written");
    return fromText(argv[2], argv[3]);
  }
  std::fputs(Usage, stderr);
  return 2;
}
