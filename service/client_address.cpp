#include "service/client_address.h"

#include "service/options.h"

namespace varnelle::service {

std::string client_address(std::string_view peer,
                           const std::vector<std::string>& forwarded_for_headers,
                           std::string_view trusted_proxy) {
  if (trusted_proxy.empty() || peer != trusted_proxy || forwarded_for_headers.empty())
    return std::string(peer);
  std::string_view last = forwarded_for_headers.back();
  if (auto comma = last.rfind(','); comma != std::string_view::npos) last.remove_prefix(comma + 1);
  while (!last.empty() && (last.front() == ' ' || last.front() == '\t')) last.remove_prefix(1);
  while (!last.empty() && (last.back() == ' ' || last.back() == '\t')) last.remove_suffix(1);
  // The address becomes part of store keys; anything else than an address is not one.
  return is_ip_address(last) ? std::string(last) : std::string(peer);
}

}  // namespace varnelle::service
