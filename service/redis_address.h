#pragma once
// Where a Redis server is: "redis://HOST[:PORT][/DB]", HOST a name, an IPv4 address or an IPv6
// address in brackets.

#include <optional>
#include <string>
#include <string_view>

namespace varnelle::service {

struct RedisAddress {
  std::string host;
  int port = 6379;
  int database = 0;
};

std::optional<RedisAddress> parse_redis_url(std::string_view url);

}  // namespace varnelle::service
