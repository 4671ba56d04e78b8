/*
 * Gives tests a loopback client that connects, optionally from a chosen 127.x source address, and
 * then optionally completes a TLS 1.2 handshake with no certificate checks. It sends raw bytes
 * only while the service has not yet replied or closed the connection, and reads whatever comes
 * back until close or a deadline. closed_ is shared between send and reading: once a read returns
 * nothing, every later call reports the connection as done. blank_png writes a valid PNG whose
 * deflated rows take little space for their pixel count.
 */
#include "abuse_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <stdexcept>

namespace varnelle::service::testing {

std::function<void(int)> leaving_from(std::string address) {
  // The address is captured by value, so the returned function stays usable after the caller's
  // string is gone.
  return [address = std::move(address)](int fd) {
    sockaddr_in source{};
    source.sin_family = AF_INET;
    if (inet_pton(AF_INET, address.c_str(), &source.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
      throw std::runtime_error("cannot bind a client to " + address);
    }
  };
}

AbuseClient::AbuseClient(int port, bool tls, const std::string& source) : tls_(tls) {
  // SIGPIPE is ignored for the whole process, because SSL_write writes to the socket without
  // MSG_NOSIGNAL and would otherwise end the test when the service closes.
  std::signal(SIGPIPE, SIG_IGN);
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The source address must be bound before connect, or the system picks one.
  if (!source.empty()) leaving_from(source)(fd_);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A failed connect leaves fd_ at -1, so connected() is false and every other call does nothing.
  if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd_);
    fd_ = -1;
    return;
  }
  int one = 1;
  // TCP_NODELAY sends each small write at once, so tests control the pacing byte by byte.
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (!tls) return;
  // No verification mode is set, so the handshake accepts any certificate, including self-signed
  // ones.
  ctx_ = SSL_CTX_new(TLS_client_method());
  // TLS 1.3 sends session tickets after the handshake, which would read as a reply.
  SSL_CTX_set_max_proto_version(ctx_, TLS1_2_VERSION);
  ssl_ = SSL_new(ctx_);
  SSL_set_fd(ssl_, fd_);
  // A failed handshake clears ssl_ so that connected() becomes false; ctx_ is still freed by the
  // destructor.
  if (SSL_connect(ssl_) != 1) {
    SSL_free(ssl_);
    ssl_ = nullptr;
  }
}

AbuseClient::~AbuseClient() {
  if (ssl_) SSL_free(ssl_);
  if (ctx_) SSL_CTX_free(ctx_);
  if (fd_ >= 0) close(fd_);
}

bool AbuseClient::send(std::string_view bytes) {
  if (!connected() || closed_) return false;
  // A reply or a close waiting to be read means the service is done with this request.
  pollfd p{fd_, POLLIN, 0};
  // A zero timeout makes this a check, not a wait.
  if (poll(&p, 1, 0) > 0) return false;
  if (tls_) return SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) > 0;
  // A partial send counts as a failure, as does any error.
  return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

std::string AbuseClient::read_until_closed(std::chrono::milliseconds timeout) {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (connected() && !closed_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fd_, POLLIN, 0};
    // TLS can hold bytes that are already decrypted but that poll cannot see, so those are read
    // without polling; otherwise the loop stops when the deadline has passed or nothing arrived
    // before it.
    if (!(tls_ && SSL_pending(ssl_) > 0) &&
        (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0))
      break;
    char chunk[4096];
    const long n = tls_ ? SSL_read(ssl_, chunk, sizeof chunk) : ::read(fd_, chunk, sizeof chunk);
    // Zero or a negative value, whether from close or an error, marks the connection closed for
    // every later call.
    if (n <= 0) {
      closed_ = true;
      break;
    }
    got.append(chunk, static_cast<std::size_t>(n));
  }
  return got;
}

bool AbuseClient::closed_within(std::chrono::milliseconds timeout) {
  // The data read is thrown away; only whether the connection closed matters.
  read_until_closed(timeout);
  return closed_ || !connected();
}

std::vector<std::uint8_t> blank_png(int width, int height) {
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto put32 = [&](std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(v >> shift));
  };
  // Each chunk is its data length, then the type and data, then a CRC-32 computed over the type
  // and data together.
  auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
    put32(png, static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    png.insert(png.end(), typed.begin(), typed.end());
    put32(png, static_cast<std::uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
  };
  std::vector<std::uint8_t> header;
  put32(header, static_cast<std::uint32_t>(width));
  put32(header, static_cast<std::uint32_t>(height));
  // These set bit depth 1 and colour type 0, grey, followed by zero compression, filter and
  // interlace methods.
  header.insert(header.end(), {1, 0, 0, 0, 0});  // 1-bit grey, no interlacing
  chunk("IHDR", header);

  // Rows are deflated one at a time, so the test never holds the picture either.
  const std::vector<std::uint8_t> row(1 + (static_cast<std::size_t>(width) + 7) / 8, 0);
  z_stream z{};
  deflateInit(&z, Z_BEST_COMPRESSION);
  std::vector<std::uint8_t> compressed;
  std::vector<std::uint8_t> out(64 * 1024);
  // The extra pass at y == height feeds no input and uses Z_FINISH, which ends the deflate stream.
  for (int y = 0; y <= height; ++y) {
    const bool last = y == height;
    z.next_in = const_cast<Bytef*>(row.data());
    z.avail_in = last ? 0 : static_cast<uInt>(row.size());
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      compressed.insert(compressed.end(), out.data(), out.data() + (out.size() - z.avail_out));
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  chunk("IDAT", compressed);
  chunk("IEND", {});
  return png;
}

}  // namespace varnelle::service::testing
