/*
 * Binds loopback TCP sockets to ports the kernel picks, and reports either the bound socket or
 * just the port number after closing the socket again.
 */
#include "test_servers/free_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace varnelle::test {

int bind_loopback(int& port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The port stays zero from the zeroed address, which makes bind take any free port; getsockname
  // then reports which port it took.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // The socket is closed only if socket() created one, so a failed socket() call is not passed
    // to close.
    if (fd >= 0) close(fd);
    throw std::runtime_error("cannot bind a loopback port");
  }
  port = ntohs(address.sin_port);
  return fd;
}

int free_loopback_port() {
  int port = 0;
  // The socket is closed at once, so the port is free when it is returned.
  close(bind_loopback(port));
  return port;
}

}  // namespace varnelle::test
