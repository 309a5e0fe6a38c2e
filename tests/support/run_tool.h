// Programs run as a user runs them (clipshow-convert, ffmpeg, ffprobe), their output
// kept, and the files the tests make and read.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct ToolRun {
  int exitCode = -1;   // -1 when it could not start or did not exit
  std::string output;  // standard output
  std::string errors;  // standard error
};

ToolRun runTool(const std::vector<std::string>& args);
// The same, the program held to `addressSpace` bytes of memory (RLIMIT_AS), as a machine
// with that much would hold it: past it, its allocations fail.
ToolRun runToolWithin(const std::vector<std::string>& args, uint64_t addressSpace);
bool toolAvailable(const char* name);

std::vector<uint8_t> readBytes(const std::filesystem::path& path);
void writeBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// A fresh directory under the system's temporary one, removed with everything in it.
struct ScratchDir {
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::filesystem::path path;
  std::string operator/(const std::string& name) const { return (path / name).string(); }
};
