#pragma once
// The command line of varnelle-service.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "service/state_dir.h"
#include "service/http_limits.h"

namespace varnelle::service {

inline constexpr int kDefaultPort = 8443;
inline constexpr std::size_t kUploadsInStore = 12;

struct ServiceOptions {
  std::string listen = "127.0.0.1";
  int port = kDefaultPort;  // 0: any free port
  bool allow_remote = false;
  std::string client_id = "varnelle";
  std::filesystem::path cert_file;  // both empty: the local CA's certificate
  std::filesystem::path key_file;
  std::filesystem::path state_dir;
  // A 24-megapixel BMP (72 MB) with its form around it.
  std::size_t max_upload = 80 * 1024 * 1024;
  // Unless given: room for kUploadsInStore uploads of the largest size.
  std::size_t store_cap = kUploadsInStore * max_upload;
  std::chrono::seconds expire{600};
  int threads = 8;
  std::string store;  // empty: in this process; else "redis://HOST[:PORT][/DB]"
  std::string trusted_proxy;  // a load balancer whose X-Forwarded-For names the client
  // All decodes at once stay within this; a decode that waits longer than decode_wait for its
  // share is answered 503, while its client still listens.
  std::size_t decode_memory = 192 * 1024 * 1024;
  std::chrono::seconds decode_wait{10};
  HttpLimits http;
};

struct ParsedOptions {
  ServiceOptions options;
  bool show_help = false;
  std::string error;  // non-empty: the command line was refused
};

// args excludes the program name.
ParsedOptions parse_options(const std::vector<std::string>& args,
                            const std::filesystem::path& default_state);

std::string usage_text();

bool is_loopback_address(std::string_view address);

bool is_ip_address(std::string_view text);

}  // namespace varnelle::service
