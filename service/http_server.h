#pragma once
// The HTTPS front end, built for clients that misbehave: every connection waits on asynchronous
// I/O, so an idle or slow one costs no thread; each request head and body has a deadline of its
// own as a whole; heads are bounded in bytes and in fields; one address holds only so many
// connections. Handlers run on a pool of their own, off the I/O threads.

#include <openssl/ssl.h>

#include <functional>
#include <memory>
#include <string>

#include "service/http_limits.h"
#include "service/http_message.h"

namespace varnelle::service {

class HttpServer {
 public:
  // Runs on the handler pool. A request whose head was refused comes with refused_status set.
  using Handler = std::function<void(const HttpRequest&, HttpResponse&)>;
  // Runs on an I/O thread with the head only: how many body bytes this request may send.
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
