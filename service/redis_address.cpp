#include "service/redis_address.h"

#include <charconv>

namespace varnelle::service {
namespace {

// from_chars accepts a leading '-', so "-1" parses and is turned away by the value < 0 test. A
// trailing "x" in "12x" fails the end check.
std::optional<int> number_up_to(std::string_view text, int most) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < 0 ||
      value > most)
    return std::nullopt;
  return value;
}

}  // namespace

std::optional<RedisAddress> parse_redis_url(std::string_view url) {
  constexpr std::string_view kScheme = "redis://";
  if (!url.starts_with(kScheme)) return std::nullopt;
  url.remove_prefix(kScheme.size());
  RedisAddress address;
  if (auto slash = url.find('/'); slash != std::string_view::npos) {
    auto database = number_up_to(url.substr(slash + 1), 65535);
    if (!database) return std::nullopt;
    address.database = *database;
    url = url.substr(0, slash);
  }
  std::string_view host = url, port;
  if (url.starts_with('[')) {
    auto close = url.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = url.substr(1, close - 1);
    std::string_view rest = url.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return std::nullopt;
    if (!rest.empty()) port = rest.substr(1);
    // "[::1]:" would leave an empty port and quietly use 6379, so it is rejected like "host:"
    // below.
    if (rest == ":") return std::nullopt;
  } else if (auto colon = url.find(':'); colon != std::string_view::npos) {
    host = url.substr(0, colon);
    port = url.substr(colon + 1);
    if (port.empty()) return std::nullopt;
  }
  if (host.empty() || host.find_first_of("@/?# ") != std::string_view::npos) return std::nullopt;
  address.host = host;
  if (!port.empty()) {
    auto number = number_up_to(port, 65535);
    // Port 0 passes number_up_to but cannot be connected to, so it is refused here.
    if (!number || *number == 0) return std::nullopt;
    address.port = *number;
  }
  return address;
}

}  // namespace varnelle::service
