// File names and directories of the host: UTF-8 names, POSIX directories.
#include <dirent.h>
#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "builder/dos_path.h"
#include "console/console.h"
#include "platform/terminal/codepage.h"

namespace {

bool nameBefore(const PickerEntry& a, const PickerEntry& b) {
  const int folded = strcasecmp(a.name.c_str(), b.name.c_str());
  return folded != 0 ? folded < 0 : a.name < b.name;
}

}  // namespace

std::string fileNameToScreen(const std::string& name) { return utf8ToCp437(name); }

std::string screenToFileName(const std::string& text) { return cp437ToUtf8(text); }

std::string currentDirectory() {
  std::vector<char> buffer(4096);
  while (!getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE) return "/";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

std::string joinPath(const std::string& directory, const std::string& name) {
  return directory == "/" ? "/" + name : directory + "/" + name;
}

bool listDirectory(const std::string& directory, const char* pattern, std::vector<PickerEntry>& entries) {
  entries.clear();
  std::vector<PickerEntry> directories, files;
  DIR* dir = opendir(directory.c_str());
  if (dir) {
    while (dirent* d = readdir(dir)) {
      const std::string name = d->d_name;
      if (name.empty() || name[0] == '.') continue;
      struct stat st;
      if (stat(joinPath(directory, name).c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode))
        directories.push_back({name, true});
      else if (S_ISREG(st.st_mode) && fnmatch(pattern, name.c_str(), FNM_CASEFOLD) == 0)
        files.push_back({name, false});
    }
    closedir(dir);
  }
  std::sort(directories.begin(), directories.end(), nameBefore);
  std::sort(files.begin(), files.end(), nameBefore);
  if (directory != "/") entries.push_back({"..", true});
  for (auto* group : {&directories, &files})
    for (auto& entry : *group)
      if (static_cast<int>(entries.size()) < PickerMaxEntries) entries.push_back(std::move(entry));
  return dir != nullptr;
}

std::string parentDirectory(const std::string& directory) {
  const size_t slash = directory.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return directory.substr(0, slash);
}

bool rowFilePath(const char* fileName, std::string& path) {
  // As DOSBox's "mount c ." would show the current directory, on every drive.
  static const DriveMounts here;
  return findRowFile(fileName, here, path) == RowFileLookup::Found;
}
