#pragma once
// Trust anchors for TLS exchanges, shared by every request object of the process.
//
// The system's anchors are looked up one at a time in its hashed certificate folder when a chain
// needs them, instead of parsing the whole bundle before the first exchange; a file named by
// SSL_CERT_FILE is loaded whole, as is the bundle where the folder has no hashed names.
//
// A CA given to trust_on_loopback is trusted, in addition to the system's anchors, for exchanges
// with this machine only: a loopback host reached without a proxy.

#include <openssl/types.h>

#include <filesystem>
#include <string_view>

namespace varnelle::platform {

enum class TrustScope { system, loopback };

// Replaces the loopback CA (PEM); an empty path trusts none. A file that is missing or changes
// later is read again by the next connection that needs it.
void trust_on_loopback(const std::filesystem::path& ca_file);

// A store of the process, up to date with the loopback CA file; the caller takes a reference.
X509_STORE* shared_trust_store(TrustScope scope);
// A store loaded afresh, owned by the caller (only to measure what sharing saves).
X509_STORE* load_trust_store(TrustScope scope);

// "localhost" or an address in 127.0.0.0/8 or ::1, as the host part of a URL gives it.
bool is_loopback_host(std::string_view host);

}  // namespace varnelle::platform
