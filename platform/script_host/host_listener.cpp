#include "platform/script_host/host_listener.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/lasting_script_host.h"

namespace varnelle::platform {
namespace {

constexpr int kBacklog = 64;

// The lock file at path, held; none when another host holds it. A host that ends removes its lock
// file, so a lock taken on a file that is no longer at path is let go and taken again.
OwnedFd take_lock(const std::string& path) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    OwnedFd lock(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) return {};
    struct stat held {}, named {};
    if (::fstat(lock.get(), &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino)
      return lock;
  }
  return {};
}

}  // namespace

std::optional<HostListener> HostListener::claim(const std::filesystem::path& socket) {
  HostListener listener;
  listener.lock_ = take_lock(socket.string() + ".lock");
  if (!listener.lock_) return std::nullopt;

  sockaddr_un address{};
  if (!fill_socket_address(address, socket)) return std::nullopt;
  listener.listening_ = OwnedFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener.listening_) return std::nullopt;
  ::unlink(socket.c_str());  // the lock says that whoever made it is gone
  if (::bind(listener.listening_.get(), reinterpret_cast<const sockaddr*>(&address),
             sizeof address) != 0 ||
      ::listen(listener.listening_.get(), kBacklog) != 0)
    return std::nullopt;
  listener.socket_ = socket;
  return listener;
}

HostListener::~HostListener() {
  if (!listening_ || socket_.empty()) return;
  // Socket first: a host that takes the lock after this one finds no socket of this one's left.
  ::unlink(socket_.c_str());
  ::unlink((socket_.string() + ".lock").c_str());
}

OwnedFd HostListener::accept_client(bool room) const {
  OwnedFd client(::accept4(listening_.get(), nullptr, nullptr, SOCK_CLOEXEC));
  ucred peer{};
  socklen_t size = sizeof peer;
  if (!client || !room || ::getsockopt(client.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
      peer.uid != ::geteuid() || !write_all(client.get(), &kHostReady, 1))
    return {};
  return client;
}

void HostListener::close_descriptors() {
  socket_.clear();
  listening_.reset();
  lock_.reset();
}

}  // namespace varnelle::platform
