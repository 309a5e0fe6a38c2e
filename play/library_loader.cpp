#include "play/library_loader.h"

#include <dlfcn.h>

bool openLibraries(const LibrarySet& set, std::vector<void*>& handles, std::string& error) {
  for (size_t i = 0; i < set.count; ++i) {
    void* handle = dlopen(set.names[i], RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = dlerror();
      error = std::string(set.cannotLoad) + set.names[i] + (why ? std::string(": ") + why : "");
      return false;
    }
    handles.push_back(handle);
  }
  return true;
}

void* findSymbol(const std::vector<void*>& handles, const char* name) {
  for (void* handle : handles)
    if (void* symbol = dlsym(handle, name)) return symbol;
  return nullptr;
}
