#pragma once
// The HTTPS front end, built for clients that misbehave: every connection waits on asynchronous
// I/O, so an idle or slow one costs no thread; each request head and body has a deadline of its
// own as a whole; heads are bounded in bytes and in fields; one address holds only so many
// connections. Handlers run on a pool of their own, off the I/O thread.

#include <openssl/ssl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "service/http_message.h"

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
  int connections = 1000;
  // How long stop() lets replies in flight go out before it drops their connections.
  std::chrono::milliseconds stop_grace{1'000};
};

class HttpServer {
 public:
  // Runs on the handler pool. A request whose head was refused comes with refused_status set.
  using Handler = std::function<void(const HttpRequest&, HttpResponse&)>;
  // Runs on the I/O thread with the head only: how many body bytes this request may send.
  using BodyLimit = std::function<std::size_t(const HttpRequest&)>;
  using Logger = std::function<void(const HttpRequest&, const HttpResponse&, double duration_ms)>;

  HttpServer(HttpLimits limits, int handler_threads, Handler handler, BodyLimit body_limit,
             Logger logger);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // configure gets the TLS context before any connection; false when it refuses it.
  bool set_up_tls(const std::function<bool(SSL_CTX&)>& configure);
  // Binds address and port (0: any free one); false with error naming both when it cannot.
  bool listen(const std::string& address, int port, std::string& error);
  int port() const;

  // Serves until stop(), then lets handlers in flight finish and returns.
  void run();
  // Safe from any thread, also before run(): stops accepting, drops idle and half-read
  // connections at once, and gives replies in flight the stop grace.
  void stop();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace varnelle::service
