#pragma once
// A client of the service for benchmarks and the load run: the three exchanges as Varnelle
// makes them, each on a new TLS connection, trusting the service's CA.

#include <httplib.h>

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace varnelle::service::bench {

// The multipart body Varnelle sends, its content type, and the path in an upload's reply.
std::string upload_body(const std::vector<std::uint8_t>& picture);
extern const char* const kUploadType;
std::string upload_path_in(const std::string& reply);


class BenchClient {
 public:
  BenchClient(const std::string& host, int port, const std::filesystem::path& ca_file);

  // Its connections leave from address, one of 127.0.0.0/8, as a client of its own would.
  void leave_from(const std::string& address);

  // Page, upload, decode; true when the decode reply holds at least one text. On false,
  // error() tells which step failed and how.
  bool decode(const std::vector<std::uint8_t>& picture);
  const std::string& error() const { return error_; }

 private:
  httplib::SSLClient client_;
  std::string error_;
};

}  // namespace varnelle::service::bench
