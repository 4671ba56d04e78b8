#pragma once
// What the HTTPS front end grants one client: bytes, fields, time and connections.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace varnelle::service {

struct HttpLimits {
  std::size_t header_bytes = 16 * 1024;
  std::size_t header_fields = 100;
  std::chrono::milliseconds handshake{10'000};
  // From the moment the server waits for a head (also between requests on one connection).
  std::chrono::milliseconds head{10'000};
  // A whole body gets this, plus a second for every body_bytes_per_second it may hold.
  std::chrono::milliseconds body{10'000};
  std::size_t body_bytes_per_second = 256 * 1024;
  // A too large body of at most this many bytes is read and thrown away before the refusal.
  std::uint64_t passed_over_body = 64 * 1024 * 1024;
  std::chrono::milliseconds write{15'000};
  int connections_per_address = 64;
  // A trusted proxy carries many clients: its connections count only against connections.
  std::string uncapped_address;
  int connections = 1000;
  // How long stop() lets replies in flight go out before it drops their connections.
  std::chrono::milliseconds stop_grace{1'000};
};

}  // namespace varnelle::service
