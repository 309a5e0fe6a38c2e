// The file list: subdirectories and the files matching a pattern, to walk the
// directories and pick one file.
#pragma once
#include <string>
#include <vector>

constexpr int PickerMaxEntries = 500;

struct PickerEntry {
  std::string name;
  bool directory;
};

// The entries of one directory as the picker lists them: ".." (except at the root),
// then the subdirectories, then the files whose names match `pattern` without regard
// to case, each group sorted by name, hidden names left out, at most PickerMaxEntries.
// False when the directory cannot be read.
bool listDirectory(const std::string& directory, const char* pattern, std::vector<PickerEntry>& entries);

// The directory above an absolute one.
std::string parentDirectory(const std::string& directory);

// Opens the list on the current directory; returns the full path of the file chosen,
// or an empty text on Esc or when there is nothing to list.
std::string pickFile(const char* pattern);
