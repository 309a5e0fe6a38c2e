#include "tests/support/local_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "tests/support/quiet_spawn.h"

LocalServer::LocalServer(const std::string& folder) {
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(probe, reinterpret_cast<sockaddr*>(&address), length);
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  close(probe);
  std::vector<std::string> args = {"python3", "-m", "http.server", "--bind", "127.0.0.1", "--directory", folder,
                                   std::to_string(port)};
  pid = spawnQuietly(args);
  // Ready once it takes a connection.
  for (int tries = 0; pid > 0 && tries < 200; ++tries) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to = address;
    to.sin_port = htons(port);
    bool up = connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    close(s);
    if (up) return;
    usleep(20000);
  }
}

LocalServer::~LocalServer() {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}
