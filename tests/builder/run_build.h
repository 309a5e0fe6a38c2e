// clipshow-build run as a user runs it, for the tests of its command line.
#pragma once
#include <sys/wait.h>

#include <cstdio>
#include <string>

struct Outcome {
  int status;          // the exit code, -1 when it did not exit
  std::string output;  // standard output and error together
};

inline Outcome runBuild(const std::string& arguments) {
  Outcome r{-1, ""};
  FILE* pipe = popen((std::string(CLIPSHOW_BUILD) + " " + arguments + " 2>&1").c_str(), "r");
  char buffer[512];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) r.output.append(buffer, n);
  const int status = pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}
