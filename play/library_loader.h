// Shared libraries opened by name when they are first needed, so that a run that does not
// need them starts without their cost, and a table of their functions filled from them.
//
//   #define MY_CALLS(X) X(first_function) X(second_function)
//   CLIPSHOW_LIBRARY_TABLE(MyCalls, MY_CALLS) my;
//   loadLibraries(MyLibraries, my, error)  // then my.first_function(...)
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#define CLIPSHOW_LIBRARY_POINTER(name) decltype(&::name) name = nullptr;
#define CLIPSHOW_LIBRARY_LOOKUP(name) \
  if (!(name = reinterpret_cast<decltype(name)>(find(#name)))) return #name;

// A struct of one pointer for each function CALLS names (an X-macro), and its `fill`: each
// pointer from `find(name)`, the name of the first not found (null when all were).
#define CLIPSHOW_LIBRARY_TABLE(Type, CALLS)          \
  struct Type {                                      \
    CALLS(CLIPSHOW_LIBRARY_POINTER)                  \
    template <typename Find>                         \
    const char* fill(Find find) {                    \
      CALLS(CLIPSHOW_LIBRARY_LOOKUP) return nullptr; \
    }                                                \
  }

// The libraries a table comes from, and how a failure is told.
struct LibrarySet {
  const char* const* names;
  size_t count;
  const char* cannotLoad;  // before the name of a library that does not open (and dlerror's reason)
  const char* lack;        // before the name of a function none of them has
};

// Each library opened, in order; false with `error` set at the first that does not open.
bool openLibraries(const LibrarySet& set, std::vector<void*>& handles, std::string& error);
// The symbol of the first library that has it, or null.
void* findSymbol(const std::vector<void*>& handles, const char* name);

// Once for the process: the libraries opened and `table` filled from them. False with
// `error` set when a library or a function is missing, and the same on every later call.
template <typename Table>
bool loadLibraries(const LibrarySet& set, Table& table, std::string& error) {
  static bool loaded = false;
  static std::string failure;
  if (!loaded && failure.empty()) {
    std::vector<void*> handles;
    if (openLibraries(set, handles, failure)) {
      if (const char* missing = table.fill([&](const char* name) { return findSymbol(handles, name); }))
        failure = std::string(set.lack) + missing;
      else
        loaded = true;
    }
  }
  if (!loaded) error = failure;
  return loaded;
}
