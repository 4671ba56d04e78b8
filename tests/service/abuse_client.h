#pragma once
// Clients that misbehave on purpose against a service on loopback: plain TCP that never starts
// TLS, or TLS that sends what it is told, as slowly as it is told. And pictures that declare far
// more pixels than their bytes suggest.

#include <openssl/ssl.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace varnelle::service::testing {

class AbuseClient {
 public:
  // Connects to 127.0.0.1:port from source (empty: the system's choice); with tls, also
  // completes the handshake (trusting anything).
  AbuseClient(int port, bool tls, const std::string& source = {});
  ~AbuseClient();
  AbuseClient(const AbuseClient&) = delete;
  AbuseClient& operator=(const AbuseClient&) = delete;

  bool connected() const { return fd_ >= 0 && (!tls_ || ssl_ != nullptr); }
  // False once the service has closed the connection or the write failed.
  bool send(std::string_view bytes);
  // What the service sent back until it closed the connection or timeout passed.
  std::string read_until_closed(std::chrono::milliseconds timeout);
  // True when the service closed the connection within timeout.
  bool closed_within(std::chrono::milliseconds timeout);

 private:
  bool tls_;
  int fd_ = -1;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  bool closed_ = false;
};

// For a client's socket options: its connections leave from address, one of 127.0.0.0/8, so
// that clients on one machine come from addresses of their own.
std::function<void(int)> leaving_from(std::string address);

// A 1-bit grey PNG of width x height, all black, compressed as far as deflate goes: a few bytes
// for every thousand pixels.
std::vector<std::uint8_t> blank_png(int width, int height);

}  // namespace varnelle::service::testing
