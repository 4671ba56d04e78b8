#pragma once
// The socket a lasting host listens on. It is claimed under a lock beside it, so that of hosts
// started at the same moment one listens and the others serve only the program that started them;
// a socket left by a host that died is replaced.

#include <filesystem>
#include <optional>

#include "platform/script_engine_host.h"

namespace varnelle::platform {

class HostListener {
 public:
  // None when another host holds the socket or it cannot be made.
  static std::optional<HostListener> claim(const std::filesystem::path& socket);

  HostListener(HostListener&&) = default;
  HostListener& operator=(HostListener&&) = default;
  // Removes the socket, so that no client waits on a host that has gone.
  ~HostListener();

  int fd() const { return listening_.get(); }
  // The next waiting connection when it comes from a process of this user and there is room for
  // it, told that the host is ready; none otherwise, and that one is closed unanswered.
  OwnedFd accept_client(bool room) const;
  // For a forked engine, which must hold neither the socket nor the lock.
  void close_descriptors();

 private:
  HostListener() = default;

  std::filesystem::path socket_;
  OwnedFd lock_;
  OwnedFd listening_;
};

}  // namespace varnelle::platform
