#include "builder/dos_path.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool hasDrive(const char* name) { return isAsciiLetter(name[0]) && name[1] == ':'; }

// DOS folds only the ASCII letters of a name; other bytes must be the same.
bool sameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool isFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder as one spelling, so that a mount and the base can be compared.
fs::path canonicalFolder(const std::string& folder) {
  std::error_code error;
  const fs::path absolute = fs::absolute(folder.empty() ? fs::path(".") : fs::path(folder), error);
  const fs::path canonical = fs::weakly_canonical(absolute, error);
  return error ? absolute.lexically_normal() : canonical;
}

// The entry of `folder` that `name` stands for: the name as written, else the first in
// byte order of those that match it without regard to case. Only folders when
// `wantFolder`, else only what is not a folder. Empty when there is none.
std::string matchEntry(const fs::path& folder, const std::string& name, bool wantFolder) {
  const std::string exact = (folder / name).string();
  if (exists(exact) && isFolder(exact) == wantFolder) return name;
  std::string best;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string entry = it->path().filename().string();
    if (!sameIgnoringCase(entry, name) || isFolder((folder / entry).string()) != wantFolder) continue;
    if (best.empty() || entry < best) best = entry;
  }
  return best;
}

RowFileLookup findHostFile(const char* name, const DriveMounts& mounts, std::string& path) {
  path = name;
  if (name[0] == '/' || exists(path)) return RowFileLookup::Found;
  if (mounts.base.empty()) return RowFileLookup::NotFound;
  const std::string inBase = (canonicalFolder(mounts.base) / name).string();
  if (!exists(inBase)) return RowFileLookup::NotFound;
  path = inBase;
  return RowFileLookup::Found;
}

}  // namespace

bool isDosPath(const char* name) {
  if (name[0] == '/') return false;
  if (hasDrive(name) || std::strchr(name, '\\')) return true;
  return std::strchr(name, '/') == nullptr;
}

RowFileLookup findRowFile(const char* name, const DriveMounts& mounts, std::string& path) {
  if (!isDosPath(name)) return findHostFile(name, mounts, path);

  // The current drive: the mounted folder that holds the base most closely (the lowest
  // letter among equals), the base its current directory; with none, the base is the
  // root of a drive of its own.
  const fs::path base = canonicalFolder(mounts.base);
  int current = -1;
  fs::path currentRoot = base;
  std::vector<std::string> currentDirectory;
  for (int drive = 0; drive < DriveCount; ++drive) {
    if (mounts.folders[drive].empty()) continue;
    const fs::path root = canonicalFolder(mounts.folders[drive]);
    const fs::path inside = base.lexically_relative(root);
    if (inside.empty() || *inside.begin() == "..") continue;
    if (current >= 0 && std::distance(root.begin(), root.end()) <= std::distance(currentRoot.begin(), currentRoot.end()))
      continue;
    current = drive;
    currentRoot = root;
    currentDirectory.clear();
    for (const fs::path& part : inside)
      if (part != ".") currentDirectory.push_back(part.string());
  }

  const int drive = hasDrive(name) ? upper(name[0]) - 'A' : current;
  const char* rest = hasDrive(name) ? name + 2 : name;
  fs::path root = base;
  if (drive >= 0 && !mounts.folders[drive].empty()) root = drive == current ? currentRoot : canonicalFolder(mounts.folders[drive]);
  // A drive keeps its own current directory: the base's on the current drive, the root
  // on every other (nothing changes directory there).
  std::vector<std::string> parts;
  if (!isSeparator(rest[0]) && drive == current) parts = currentDirectory;
  // A name that ends in a folder (C:, C:\, SHOW\) names no file.
  const bool namesFolder = !*rest || isSeparator(rest[std::strlen(rest) - 1]);

  for (const char* p = rest; *p;) {
    const char* end = p;
    while (*end && !isSeparator(*end)) ++end;
    const std::string part(p, end);
    p = *end ? end + 1 : end;
    if (part.empty() || part == ".") continue;
    if (part != "..") {
      parts.push_back(part);
      continue;
    }
    if (parts.empty()) {
      path = root.string();
      return RowFileLookup::AboveRoot;
    }
    parts.pop_back();
  }

  fs::path found = root;
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    const std::string entry = matchEntry(found, parts[i], !last);
    if (entry.empty()) {
      for (size_t j = i; j < parts.size(); ++j) found /= parts[j];
      path = found.string();
      return RowFileLookup::NotFound;
    }
    found /= entry;
  }
  path = found.string();
  return parts.empty() || namesFolder ? RowFileLookup::NotFound : RowFileLookup::Found;
}
