#pragma once
// Where a script host that outlives its first client listens, so that the next program of the same
// user starts with warm engines instead of a host of its own (a Qt and engine start on each run).
//
// One host per user, host program, prelude and locale: each of them changes what an engine does.
// It listens in a folder only this user can enter, answers only this user's processes, and ends
// after it has had no client for its linger time (VARNELLE_SCRIPT_HOST_LINGER seconds, 0 for a
// host of each program's own).

#include <sys/un.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/script_engine_host.h"

namespace varnelle::platform {

struct LastingHostPlace {
  std::filesystem::path socket;
  std::chrono::seconds linger;
};

// None when hosts are not to be shared or no safe folder can be had.
std::optional<LastingHostPlace> lasting_host_place(const std::filesystem::path& host_program,
                                                   const std::vector<ScriptCall>& prelude);

// A connection to the host at socket once it has said it is ready; none when no host of this
// user's answers there by the deadline.
OwnedFd connect_to_lasting_host(const std::filesystem::path& socket, WireDeadline deadline);

// Fills address for the socket path; false when the path is too long for one.
bool fill_socket_address(sockaddr_un& address, const std::filesystem::path& socket);

// The host's first words on every connection: ready to take engine requests.
constexpr char kHostReady = 1;

}  // namespace varnelle::platform
