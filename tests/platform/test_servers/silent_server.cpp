/*
 * Runs a listening loopback server on its own thread; it accepts connections one at a time and
 * appends every byte they send to a string that is guarded by a mutex, and it never writes
 * anything back. Every wait is a 20 ms poll, so the destructor's stopping_ flag ends both loops
 * soon and join returns.
 */
#include "test_servers/silent_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "test_servers/free_port.h"

namespace varnelle::test {
namespace {

// Waits up to 20 ms for fd to become readable, so that a stop request is seen soon.
bool readable(int fd) {
  pollfd entry{fd, POLLIN, 0};
  return poll(&entry, 1, 20) > 0;
}

}  // namespace

SilentServer::SilentServer() {
  socket_ = bind_loopback(port_);
  if (listen(socket_, 64) != 0) {
    close(socket_);
    throw std::runtime_error("silent server: cannot listen");
  }
  // The thread starts only once the socket listens, so any connection the test makes after
  // construction lands in the backlog.
  thread_ = std::thread([this] { take_connections(); });
}

SilentServer::~SilentServer() {
  // The flag must be set before join; otherwise both loops would keep polling and join would never
  // return.
  stopping_ = true;
  thread_.join();
  close(socket_);
}

std::string SilentServer::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

void SilentServer::take_connections() {
  while (!stopping_) {
    // Polling before accept keeps accept from blocking, so the stop flag is checked at least every
    // 20 ms.
    if (!readable(socket_)) continue;
    int connection = accept(socket_, nullptr, nullptr);
    if (connection < 0) continue;
    char buffer[4096];
    // Only one connection is served at a time; further connections wait in the backlog of 64 until
    // this one closes.
    while (!stopping_) {
      if (!readable(connection)) continue;
      ssize_t n = read(connection, buffer, sizeof buffer);
      // Zero means the peer closed and a negative value means a read error; either way this
      // connection ends.
      if (n <= 0) break;
      // The lock is needed because received() reads the same string from the test's thread.
      std::lock_guard lock(mutex_);
      received_.append(buffer, static_cast<size_t>(n));
    }
    close(connection);
  }
}

}  // namespace varnelle::test
