// python3's web server of a folder on 127.0.0.1, on a port that was free when it started;
// stopped when it goes. For the web page's tests and bench.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>

struct LocalServer {
  explicit LocalServer(const std::string& folder);
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;
  std::string url(const std::string& name) const { return "http://127.0.0.1:" + std::to_string(port) + "/" + name; }
  pid_t pid = -1;  // -1 when it did not start
  uint16_t port = 0;
};
