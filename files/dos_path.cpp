#include "files/dos_path.h"

#include <dirent.h>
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

// A name DOS can hold as it stands: up to 8 characters, a dot and up to 3, no spaces.
bool isShortName(const std::string& name) {
  const size_t dot = name.find('.');
  const size_t base = dot == std::string::npos ? name.size() : dot;
  return base >= 1 && base <= 8 && name.find(' ') == std::string::npos &&
         (dot == std::string::npos ||
          (name.find('.', dot + 1) == std::string::npos && name.size() - dot - 1 <= 3));
}

// DOSBox shows a name that is not a short one, or one that others differ from only in
// case, by a short name of its own, as measured with DOSBox 0.74: spaces and leading
// dots dropped, the part before the first dot cut to fit "~N", the part after the last
// dot cut to 3, in upper case. The number follows the order DOSBox reads the folder in,
// which no other machine repeats, so only the prefix and the extension can be compared.
bool mayBeShortNameOf(const std::string& written, const std::string& entry) {
  const size_t tilde = written.find('~');
  if (tilde == std::string::npos || tilde == 0) return false;
  const size_t dot = written.find('.', tilde);
  const std::string number =
      written.substr(tilde + 1, (dot == std::string::npos ? written.size() : dot) - tilde - 1);
  if (number.empty() || number.size() > 6 || number.find_first_not_of("0123456789") != std::string::npos)
    return false;
  std::string plain;
  for (char c : entry)
    if (c != ' ') plain += upper(c);
  plain.erase(0, plain.find_first_not_of('.'));
  const size_t first = plain.find('.'), last = plain.rfind('.');
  const std::string base = plain.substr(0, first).substr(0, 7 - number.size());
  const std::string extension = last == std::string::npos ? "" : plain.substr(last + 1, 3);
  std::string writtenBase = written.substr(0, tilde),
              writtenExtension = dot == std::string::npos ? "" : written.substr(dot + 1);
  for (char& c : writtenBase) c = upper(c);
  for (char& c : writtenExtension) c = upper(c);
  return !base.empty() && base == writtenBase && extension == writtenExtension;
}

enum class Match { One, None, Several };

// The entry of `folder` that `name` stands for: the name as written, else the first in
// byte order of those that match it without regard to case, else the one entry whose
// DOSBox short name it may be. Only folders when `wantFolder`, else only what is not a
// folder.
Match matchEntry(const fs::path& folder, const std::string& name, bool wantFolder, std::string& entry) {
  entry = name;
  const std::string exact = (folder / name).string();
  if (exists(exact) && isFolder(exact) == wantFolder) return Match::One;
  std::vector<std::string> entries;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* d = ::readdir(dir))
      if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0)
        entries.emplace_back(d->d_name);
    ::closedir(dir);
  }
  // Of the right kind: looked at only for the names that match, which are few.
  auto ofKind = [&](const std::string& found) { return isFolder((folder / found).string()) == wantFolder; };
  std::string best;
  for (const std::string& found : entries)
    if (sameIgnoringCase(found, name) && (best.empty() || found < best) && ofKind(found)) best = found;
  if (!best.empty()) {
    entry = best;
    return Match::One;
  }
  int candidates = 0;
  for (const std::string& found : entries) {
    if (!mayBeShortNameOf(name, found) || !ofKind(found)) continue;
    bool shownAsItIs = isShortName(found);
    for (const std::string& other : entries)
      shownAsItIs = shownAsItIs && (other == found || !sameIgnoringCase(other, found));
    if (!shownAsItIs && ++candidates == 1) entry = found;
  }
  const size_t tilde = name.find('~');
  const bool first = tilde != std::string::npos && (name.compare(tilde, std::string::npos, "~1") == 0 ||
                                                    name.compare(tilde, 3, "~1.") == 0);
  if (candidates == 1 && first) return Match::One;
  entry = name;
  return candidates > 1 ? Match::Several : Match::None;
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
    if (current >= 0 &&
        std::distance(root.begin(), root.end()) <= std::distance(currentRoot.begin(), currentRoot.end()))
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
  if (drive >= 0 && !mounts.folders[drive].empty())
    root = drive == current ? currentRoot : canonicalFolder(mounts.folders[drive]);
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
    std::string entry;
    const Match match = matchEntry(found, parts[i], i + 1 < parts.size(), entry);
    if (match != Match::One) {
      for (size_t j = i; j < parts.size(); ++j) found /= parts[j];
      path = found.string();
      return match == Match::Several ? RowFileLookup::Ambiguous : RowFileLookup::NotFound;
    }
    found /= entry;
  }
  path = found.string();
  return parts.empty() || namesFolder ? RowFileLookup::NotFound : RowFileLookup::Found;
}
