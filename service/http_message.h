#pragma once
// A request as the routes see it, with its body already read within bounds, and the reply they
// fill in. No transport type leaks in here.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnelle::service {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// How reading the body ended; a too large body is never held.
enum class BodyRead { ok, too_large, broken };

struct HttpRequest {
  std::string remote_addr;  // the peer's IP address
  std::string method;
  std::string path;   // percent-decoded
  std::string query;  // as sent, without the '?'
  HttpHeaders headers;
  std::string body;
  BodyRead body_read = BodyRead::ok;
  // Not 0: the front end refused the head with this status, and the rest is not read.
  int refused_status = 0;

  // The first header of that name, compared without case; "" when there is none.
  std::string header(std::string_view name) const;
  std::vector<std::string> headers_named(std::string_view name) const;
};

struct HttpResponse {
  int status = 200;
  HttpHeaders headers;
  std::string body;

  // Replaces a header of the same name.
  void set_header(std::string_view name, std::string value);
  void set_content(std::string content, std::string_view content_type);
};

}  // namespace varnelle::service
