// The file list: subdirectories and the files matching a pattern, to walk the
// directories and pick one file.
#pragma once
#include "console/console.h"

// Opens the list on the current directory; puts the full path of the file chosen in
// `path` (PathBytes), or an empty text on Esc or when there is nothing to list. True when
// a file was chosen.
bool pickFile(const char* pattern, char* path);
