#pragma once
// The client address a request counts against in the upload store's shares.

#include <string>
#include <string_view>
#include <vector>

namespace varnelle::service {

// The peer's address; but when the peer is the trusted load balancer, the address that it put
// last in X-Forwarded-For (a client can send its own entries, which come before it), when that
// is an IP address.
// trusted_proxy empty: no load balancer is trusted.
std::string client_address(std::string_view peer,
                           const std::vector<std::string>& forwarded_for_headers,
                           std::string_view trusted_proxy);

}  // namespace varnelle::service
