/*
 * Finds a path's extension from its last dot.
 */
#include "ffmpeg/file_names.h"

#include <cctype>

std::string lowerExtension(const std::string& path) {
  size_t dot = path.find_last_of('.'), slash = path.find_last_of('/');
  // In "a.b/c" the dot belongs to the folder, so the result is empty.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string e = path.substr(dot + 1);
  for (char& c : e) c = char(std::tolower(static_cast<unsigned char>(c)));
  return e;
}
