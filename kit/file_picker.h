// The file list: subdirectories and the files matching a pattern, to walk the
// directories and pick one file.
#pragma once
#include <string>

#include "console/console.h"

// Opens the list on the current directory; returns the full path of the file chosen,
// or an empty text on Esc or when there is nothing to list.
std::string pickFile(const char* pattern);
