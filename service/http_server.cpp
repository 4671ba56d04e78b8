/*
 * Serves HTTPS with Boost.Beast. An acceptor on the control strand admits sockets against a total
 * cap and a per-address cap. Each Connection then moves through handshake, head, body, handling
 * and writing on its own strand, with a socket deadline for each phase, and the route handler runs
 * on a separate thread pool before the reply is posted back to the strand. A mutex-guarded
 * registry counts connections and keeps weak references so stopping can reach them. set_up_tls and
 * listen come before run, which blocks; stop may be posted from any thread.
 */
#include "service/http_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <algorithm>
#include <atomic>
#include <limits>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace varnelle::service {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// Declared here because Impl keeps weak references to connections in its registry.
class Connection;

// Percent escapes in a path are undone; a broken one stays as it was.
std::string decode_path(std::string_view path) {
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    auto hex = [](char c) {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    // Both characters after '%' must exist and be hex digits. "%2Fa" becomes "/a", while "%zz" and
    // a trailing "%4" are copied unchanged.
    if (path[i] == '%' && i + 2 < path.size() && hex(path[i + 1]) >= 0 && hex(path[i + 2]) >= 0) {
      // Example: '2' and 'F' give 2 * 16 + 15 = 47, which is '/'.
      out += static_cast<char>(hex(path[i + 1]) * 16 + hex(path[i + 2]));
      i += 2;
    } else {
      out += path[i];
    }
  }
  return out;
}

bool is_parse_error(const beast::error_code& ec) {
  // Beast's HTTP error category is reached through bad_target. end_of_stream and partial_message
  // mean that the peer went away rather than sent a malformed message, so the connection is
  // dropped instead of answered with 400.
  return ec.category() == http::make_error_code(http::error::bad_target).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message;
}

}  // namespace

struct HttpServer::Impl {
  Impl(HttpLimits limits, int threads, Handler handler, BodyLimit body_limit, Logger logger)
      : limits(limits),
        handler(std::move(handler)),
        body_limit(std::move(body_limit)),
        logger(std::move(logger)),
        pool(static_cast<std::size_t>(std::max(threads, 1))) {}

  void accept();
  void admit(tcp::socket socket);
  void begin_stop();
  void watch_stop(Clock::time_point since);
  void forget(const std::string& address);
  std::vector<std::shared_ptr<Connection>> live_connections();

  const HttpLimits limits;
  const Handler handler;
  const BodyLimit body_limit;
  const Logger logger;

  // The registry outlives the I/O context, whose destruction may end the last connections.
  std::mutex registry_mutex;
  std::map<std::string, int> per_address;
  std::list<std::weak_ptr<Connection>> live;
  int connections = 0;

  // TLS handshakes are work for the processor: one I/O thread for each.
  const int io_threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
  net::io_context io{io_threads};
  // Accepting and stopping run in this order; each connection keeps to a strand of its own.
  net::strand<net::io_context::executor_type> control = net::make_strand(io);
  ssl::context tls{ssl::context::tls_server};
  // The acceptor and both timers are bound to the control strand, so accepting, retrying and
  // begin_stop never run at once.
  tcp::acceptor acceptor{control};
  net::steady_timer retry_accept{control};
  net::steady_timer stop_watch{control};
  // Atomic because connection strands and handler threads read it while the control strand sets
  // it.
  std::atomic<bool> stopping = false;
  net::thread_pool pool;
  int port = 0;
};

namespace {

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(HttpServer::Impl& server, tcp::socket socket, std::string address)
      : server_(server), limits_(server.limits), address_(std::move(address)),
        stream_(std::move(socket), server.tls) {}
  // The last shared_ptr may go on an I/O thread or a handler thread, and forget locks the registry
  // for that reason.
  ~Connection() { server_.forget(address_); }

  void start() {
    phase_ = Phase::handshake;
    lowest().expires_after(limits_.handshake);
    stream_.async_handshake(ssl::stream_base::server,
                            [self = shared_from_this()](beast::error_code ec) {
                              if (ec) return self->drop();
                              self->read_head();
                            });
  }

  // On the connection's strand. Connections between or inside request reads go now; a reply in
  // flight may finish.
  void stop() {
    // Handling, writing and closing are left alone: the pending reply is written, and write turns
    // keep-alive off once stopping is set.
    if (phase_ == Phase::handshake || phase_ == Phase::head || phase_ == Phase::body) drop();
  }
  auto executor() { return stream_.get_executor(); }

  // Marking the connection closed makes write skip a reply that arrives afterwards; shutdown
  // errors are ignored because the peer may already be gone.
  void drop() {
    phase_ = Phase::closed;
    beast::error_code ignored;
    lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
    lowest().close();
  }

 private:
  enum class Phase { handshake, head, body, handling, writing, closing, closed };

  beast::tcp_stream& lowest() { return beast::get_lowest_layer(stream_); }

  void read_head() {
    // Checked here too, so a keep-alive connection ends after its reply once stopping has begun.
    if (server_.stopping) return drop();
    phase_ = Phase::head;
    request_ = {};
    request_.remote_addr = address_;
    // A fresh parser for every message, since a request_parser cannot be reused.
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(limits_.header_bytes));
    // The route's own limit is set once the head is known. Not boost::none: Boost 1.74 compares
    // a declared length against it as if it were zero.
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    lowest().expires_after(limits_.head);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              self->on_head(ec);
                            });
  }

  void on_head(beast::error_code ec) {
    // header_limit belongs to the same category as parse errors, so it must be tested first to
    // answer 431 rather than 400.
    if (ec == http::error::header_limit) return refuse(431);
    if (is_parse_error(ec)) return refuse(400);
    if (ec) return drop();
    // The clock starts after the head, so idle time between requests is not logged.
    started_ = Clock::now();
    const auto& head = parser_->get();
    std::size_t fields = 0;
    for (const auto& field : head) {
      // Example: with header_fields at 100, the 101st field refuses the request.
      if (++fields > limits_.header_fields) return refuse(431);
      request_.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    request_.method = std::string(head.method_string());
    const std::string_view target(head.target().data(), head.target().size());
    const std::size_t question = target.find('?');
    request_.path = decode_path(target.substr(0, question));
    if (question != std::string_view::npos) request_.query = std::string(target.substr(question + 1));
    keep_alive_ = head.keep_alive();
    // Done after the head means no body was declared, so the handler runs at once.
    if (parser_->is_done()) return handle();

    const std::size_t limit = server_.body_limit(request_);
    const bool asks_first = beast::iequals(head[http::field::expect], "100-continue");
    // A length over the route's limit is refused before anything is read. A body without a
    // declared length is held to the limit by the parser in read_body.
    if (parser_->content_length() && *parser_->content_length() > limit) {
      request_.body_read = BodyRead::too_large;
      // A client that did not ask first is sending the body anyway, and reads no reply before
      // it is through: the body is passed over unread, within bounds, so the refusal arrives.
      if (asks_first || *parser_->content_length() > limits_.passed_over_body) return handle();
      // Example: 10 MiB declared at 256 KiB per second adds 40 s to the 10 s base, for 50 s.
      lowest().expires_after(limits_.body + std::chrono::seconds(*parser_->content_length() /
                                                                 limits_.body_bytes_per_second));
      return pass_over_body(*parser_->content_length());
    }
    if (asks_first) {
      // Captured by the completion handler so the message outlives the asynchronous write.
      auto go_on = std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
      lowest().expires_after(limits_.write);
      return http::async_write(stream_, *go_on,
                               [self = shared_from_this(), go_on, limit](beast::error_code ec,
                                                                         std::size_t) {
                                 if (ec) return self->drop();
                                 self->read_body(limit);
                               });
    }
    read_body(limit);
  }

  void read_body(std::size_t limit) {
    phase_ = Phase::body;
    parser_->body_limit(limit);
    // With no declared length, as with chunked bodies, the deadline is sized to the limit.
    // Example: a 1 MiB limit gives 10 + 4 = 14 s.
    const std::size_t expected = parser_->content_length().value_or(limit);
    lowest().expires_after(limits_.body + std::chrono::seconds(expected / limits_.body_bytes_per_second));
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       self->on_body(ec);
                     });
  }

  void pass_over_body(std::uint64_t left) {
    phase_ = Phase::body;
    // The head read may already have pulled body bytes into buffer_; those are consumed first.
    const std::size_t held = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), left));
    buffer_.consume(held);
    left -= held;
    if (left == 0) return handle();
    // At most 64 KiB is read at a time and thrown away, so memory stays bounded whatever the
    // length.
    const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(left, 64 * 1024));
    stream_.async_read_some(buffer_.prepare(chunk), [self = shared_from_this(), left](
                                                        beast::error_code ec, std::size_t n) {
      if (ec) return self->drop();
      self->buffer_.commit(n);
      self->pass_over_body(left);
    });
  }

  void on_body(beast::error_code ec) {
    // The rest of the body stays unread, so write refuses keep-alive for this connection.
    if (ec == http::error::body_limit) {
      request_.body_read = BodyRead::too_large;
    } else if (is_parse_error(ec)) {
      request_.body_read = BodyRead::broken;
    } else if (ec) {
      return drop();
    } else {
      request_.body = std::move(parser_->get().body());
    }
    handle();
  }

  void refuse(int status) {
    request_.refused_status = status;
    started_ = Clock::now();
    keep_alive_ = false;
    handle();
  }

  void handle() {
    phase_ = Phase::handling;
    parser_.reset();
    // The work guard keeps io.run() from returning while the handler runs, so the posted write
    // still has a context to run on.
    net::post(server_.pool, [self = shared_from_this(), work = net::make_work_guard(server_.io)] {
      auto reply = std::make_shared<HttpResponse>();
      self->server_.handler(self->request_, *reply);
      // Swapping with an empty string frees the capacity, which clear() would keep.
      std::string().swap(self->request_.body);  // an idle connection holds no upload
      // write goes back to the connection's strand, because phase_ and the stream may be touched
      // only there.
      net::post(self->stream_.get_executor(), [self, reply] { self->write(*reply); });
    });
  }

  void write(const HttpResponse& reply) {
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started_).count();
    // Logged even when the connection was dropped while the handler ran.
    server_.logger(request_, reply, ms);
    if (phase_ == Phase::closed) return;
    auto message = std::make_shared<http::response<http::string_body>>();
    message->version(11);
    message->result(static_cast<unsigned>(reply.status));
    bool close_asked = false;
    for (const auto& [name, value] : reply.headers) {
      // A Connection header from the route is not copied; "close" turns keep-alive off, and Beast
      // writes the header from keep_alive() below.
      if (beast::iequals(name, "Connection")) {
        close_asked = beast::iequals(value, "close");
        continue;
      }
      message->insert(name, value);
    }
    // A body refused or broken leaves the stream at an unknown point, so such a connection never
    // carries another request.
    keep_alive_ = keep_alive_ && !close_asked && request_.body_read == BodyRead::ok &&
                  !server_.stopping;
    // The length is set before the body is left out, so a HEAD reply reports the size a GET would
    // carry.
    message->content_length(reply.body.size());
    if (request_.method != "HEAD") message->body() = reply.body;
    message->keep_alive(keep_alive_);
    phase_ = Phase::writing;
    lowest().expires_after(limits_.write);
    http::async_write(stream_, *message,
                      [self = shared_from_this(), message](beast::error_code ec, std::size_t) {
                        if (ec) return self->drop();
                        if (self->keep_alive_) return self->read_head();
                        self->close();
                      });
  }

  void close() {
    phase_ = Phase::closing;
    // The TLS close exchange gets one second; whatever its outcome, the socket is then dropped.
    lowest().expires_after(std::chrono::seconds(1));
    stream_.async_shutdown([self = shared_from_this()](beast::error_code) { self->drop(); });
  }

  HttpServer::Impl& server_;
  const HttpLimits& limits_;
  const std::string address_;
  beast::ssl_stream<beast::tcp_stream> stream_;
  // The argument is the buffer's maximum size, which caps what a head and the bytes read with it
  // may take.
  beast::flat_buffer buffer_{256 * 1024};
  std::optional<http::request_parser<http::string_body>> parser_;
  HttpRequest request_;
  bool keep_alive_ = false;
  Clock::time_point started_;
  Phase phase_ = Phase::handshake;
};

}  // namespace

void HttpServer::Impl::accept() {
  // Each accepted socket gets a strand of its own, which its Connection uses for all its work.
  acceptor.async_accept(net::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
    // Once begin_stop has closed the acceptor, the pending accept completes with an error, and
    // this check ends the loop.
    if (!acceptor.is_open()) return;
    if (!ec) {
      admit(std::move(socket));
      return accept();
    }
    // Out of descriptors, most likely: wait a moment instead of spinning.
    retry_accept.expires_after(std::chrono::milliseconds(100));
    retry_accept.async_wait([this](beast::error_code wait) {
      // A cancelled wait, as at stop, does not restart accepting.
      if (!wait) accept();
    });
  });
}

void HttpServer::Impl::admit(tcp::socket socket) {
  beast::error_code ec;
  const tcp::endpoint peer = socket.remote_endpoint(ec);
  // remote_endpoint fails when the peer is already gone; the socket is then just closed.
  if (ec) return;
  std::string address = peer.address().to_string();
  {
    std::lock_guard lock(registry_mutex);
    int& mine = per_address[address];
    const bool capped = address != limits.uncapped_address;
    if (connections >= limits.connections ||
        (capped && mine >= limits.connections_per_address)) {
      // operator[] created the entry, so it is erased here to keep no zero counts.
      if (mine == 0) per_address.erase(address);
      return;  // the socket closes as it goes out of scope
    }
    ++mine;
    ++connections;
  }
  socket.set_option(tcp::no_delay(true), ec);  // headers and body go out in separate writes
  // Counting happens before construction so that the destructor's forget always has a count to
  // undo.
  auto connection = std::make_shared<Connection>(*this, std::move(socket), std::move(address));
  {
    std::lock_guard lock(registry_mutex);
    // Expired entries are pruned on each admit, so the list tracks only connections that may still
    // be alive.
    live.remove_if([](const auto& weak) { return weak.expired(); });
    live.push_back(connection);
  }
  connection->start();
}

void HttpServer::Impl::forget(const std::string& address) {
  std::lock_guard lock(registry_mutex);
  if (--per_address[address] <= 0) per_address.erase(address);
  --connections;
}

std::vector<std::shared_ptr<Connection>> HttpServer::Impl::live_connections() {
  std::vector<std::shared_ptr<Connection>> all;
  std::lock_guard lock(registry_mutex);
  for (const auto& weak : live)
    if (auto connection = weak.lock()) all.push_back(std::move(connection));
  return all;
}

void HttpServer::Impl::begin_stop() {
  // Runs on the control strand, so a second stop() finds the flag set and does nothing.
  if (stopping) return;
  stopping = true;
  beast::error_code ignored;
  acceptor.close(ignored);
  retry_accept.cancel();
  // stop is posted to each connection's own strand, the only place its phase_ is read.
  for (const auto& connection : live_connections())
    net::post(connection->executor(), [connection] { connection->stop(); });
  watch_stop(Clock::now());
}

// Polls rather than being told by each connection, which may end on a handler thread.
void HttpServer::Impl::watch_stop(Clock::time_point since) {
  {
    std::lock_guard lock(registry_mutex);
    if (connections == 0) return;
  }
  // Once stop_grace has passed, every connection left is dropped, including those still writing.
  if (Clock::now() - since >= limits.stop_grace) {
    for (const auto& connection : live_connections())
      net::post(connection->executor(), [connection] { connection->drop(); });
    return;
  }
  // The count is checked every 20 ms until no connection remains.
  stop_watch.expires_after(std::chrono::milliseconds(20));
  stop_watch.async_wait([this, since](beast::error_code ec) {
    if (!ec) watch_stop(since);
  });
}

HttpServer::HttpServer(HttpLimits limits, int handler_threads, Handler handler,
                       BodyLimit body_limit, Logger logger)
    : impl_(std::make_unique<Impl>(limits, handler_threads, std::move(handler),
                                   std::move(body_limit), std::move(logger))) {}

HttpServer::~HttpServer() {
  // Stopping the pool abandons handler tasks not yet started, and joining waits for those already
  // running.
  impl_->pool.stop();
  impl_->pool.join();
}

bool HttpServer::set_up_tls(const std::function<bool(SSL_CTX&)>& configure) {
  // The callback configures the native SSL_CTX, for example with certificates, and its result is
  // returned unchanged.
  return configure(*impl_->tls.native_handle());
}

bool HttpServer::listen(const std::string& address, int port, std::string& error) {
  const std::string where = "cannot listen on " + address + " port " + std::to_string(port);
  beast::error_code ec;
  tcp::resolver resolver(impl_->io);
  // A passive lookup with a numeric port; only the first endpoint found is used.
  auto endpoints = resolver.resolve(address, std::to_string(port),
                                    tcp::resolver::numeric_service | tcp::resolver::passive, ec);
  if (ec || endpoints.empty()) {
    error = where + ": " + (ec ? ec.message() : "no such address");
    return false;
  }
  const tcp::endpoint endpoint = *endpoints.begin();
  tcp::acceptor& acceptor = impl_->acceptor;
  // SO_REUSEADDR only lets a restart bind past connections in TIME_WAIT; a second server on a
  // port in use still fails, which SO_REUSEPORT would hide.
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    error = where + (ec == net::error::address_in_use
                         ? ": the port is in use, perhaps by another varnelle-service"
                         : ": " + ec.message());
    beast::error_code ignored;
    acceptor.close(ignored);
    return false;
  }
  // Read back from the socket, so listening on port 0 reports the port the system chose.
  impl_->port = acceptor.local_endpoint().port();
  return true;
}

int HttpServer::port() const { return impl_->port; }

void HttpServer::run() {
  // Posted to control, so a stop() issued before run prevents accepting from ever starting.
  net::post(impl_->control, [this] {
    if (!impl_->stopping) impl_->accept();
  });
  std::vector<std::thread> more;
  // The caller's thread is one of the io_threads; the rest are started here.
  for (int i = 1; i < impl_->io_threads; ++i) more.emplace_back([this] { impl_->io.run(); });
  // Returns once the context has no work left: acceptor closed, timers done and every connection
  // ended.
  impl_->io.run();
  for (std::thread& thread : more) thread.join();
}

void HttpServer::stop() {
  // Posting lets any thread call this, even before run; begin_stop then runs once the context
  // does.
  net::post(impl_->control, [this] { impl_->begin_stop(); });
}

}  // namespace varnelle::service
