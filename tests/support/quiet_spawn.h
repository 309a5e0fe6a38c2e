// A program started as the tests and benches start their helpers: found on PATH (or by
// its path), its standard output and error dropped.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>  // environ

#include <string>
#include <vector>

// The started program's process, or -1 when it could not start; the caller waits for it.
inline pid_t spawnQuietly(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}
