// The kind of a file by its name.
#pragma once
#include <string>

// The extension of the name's last part, in lower case and without the dot ("" for none).
std::string lowerExtension(const std::string& path);
