/*
 * Starts a redis-server child on a loopback port chosen just before launch and waits until that
 * port accepts TCP connections, trying up to five ports before it throws; url then builds the
 * address of a database on that port.
 */
#include "redis_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace varnelle::service::testing {
namespace {

bool accepts_connections(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

}  // namespace

RedisServer::RedisServer() {
  // The port can be taken between choosing and binding it; a few tries cover that.
  for (int attempt = 0; attempt < 5 && !program_; ++attempt) {
    port_ = free_loopback_port();
    auto program = std::make_unique<ChildProgram>(std::vector<std::string>{
        "/usr/bin/redis-server", "--bind", "127.0.0.1", "--port", std::to_string(port_),
        "--save", "", "--appendonly", "no", "--databases", "1024", "--logfile", "/dev/null",
        "--daemonize", "no"});
    // Up to 100 probes 50 ms apart, about five seconds per port; moving program into program_ ends
    // both loops.
    for (int wait = 0; wait < 100 && !program_; ++wait) {
      if (accepts_connections(port_)) program_ = std::move(program);
      else std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  if (!program_) throw std::runtime_error("redis-server did not start");
}

std::string RedisServer::url(int database) const {
  return "redis://127.0.0.1:" + std::to_string(port_) + "/" + std::to_string(database);
}

}  // namespace varnelle::service::testing
